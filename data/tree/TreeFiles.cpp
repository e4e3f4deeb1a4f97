// data/tree/TreeFiles.cpp
#include "TreeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Bytes.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "Mouse.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

// Records are moved through a chunk buffer so that a tree of many thousand small records
// costs a few system calls, not two per record. A load reads the whole tree in chunks of a
// megabyte: with 64 KB ones, the calls alone took about a tenth of a large tree's load.
constexpr int32_t kChunk = 1 << 16;
constexpr int32_t kLoadChunk = 1 << 20;
// A load cuts its nodes and child vectors out of pieces of the tree's heap this large: taking
// each of hundreds of thousands of small blocks from the heap on its own costs far more than
// reading the file.
constexpr int64_t kPiece = 1 << 20;
constexpr int64_t kAhead = 32768;

TreeNode* H(void* record) { return qm::NodeHeader(record); }

void SetError(const std::string& text) {
  Assign_Strings(Error_Tree, int(sizeof Error_Tree) - 1, text.c_str(), int(text.size()));
}

int32_t FileCode() {
  int32_t code = GetError_IOFiles();
  return code == 0 ? -39 : code;  // a short read without a code is the end of the file
}

std::string CodeText(int32_t code) {
  char text[81];
  Message_IOFiles(code, text);
  return std::string(text, strnlen(text, sizeof text));
}

int32_t Fail(const std::string& text, int32_t code) {
  SetError(text);
  return code;
}

// A failed write or open names its cause ("disk full", "file not found", "a FIFO (named pipe),
// not a file", ...).
int32_t FailWithCause(const std::string& text, int32_t code) {
  return Fail(text + ": " + CodeText(code), code);
}

class CursorGuard {
 public:
  CursorGuard() : saved_(GetCursorShape_Mouse()) { SetWaitCursor_Mouse(); }
  ~CursorGuard() { SetCursorShape_Mouse(saved_); }

 private:
  CursorShape saved_;
};

// Sequential reading from a logical position; knows the file's length so that counts can be
// checked against the bytes that are really there.
class Reader {
 public:
  Reader(FileHandle& file, int64_t position, int64_t length, int32_t chunk = kChunk)
      : file_(file), pos_(position), length_(length),
        buf_(new (std::nothrow) uint8_t[size_t(chunk)]), chunk_(chunk) {}
  // Reads an image in memory instead of a file.
  Reader(const uint8_t* bytes, int64_t length)
      : file_(none_), pos_(0), length_(length), memory_(bytes) {}

  int64_t Position() const { return pos_; }
  int64_t Remaining() const { return length_ > pos_ ? length_ - pos_ : 0; }
  int32_t Code() const { return code_; }

  bool Read(void* target, int64_t n) {
    auto* out = static_cast<uint8_t*>(target);
    if (memory_) {
      if (n > Remaining()) {
        code_ = -39;
        return false;
      }
      std::memcpy(out, memory_ + pos_, size_t(n));
      pos_ += n;
      return true;
    }
    while (n > 0) {
      if (at_ == end_ && !Fill()) return false;
      int64_t k = std::min<int64_t>(n, end_ - at_);
      std::memcpy(out, buf_.get() + at_, size_t(k));
      out += k;
      at_ += int32_t(k);
      pos_ += k;
      n -= k;
    }
    return true;
  }

  // The next n bytes where they lie, valid until the next read: in the chunk or the image when
  // they are all there, else gathered in a side buffer. nil, as Read fails, when the file ends.
  const uint8_t* Next(int64_t n) {
    if (memory_) {
      if (n > Remaining()) {
        code_ = -39;
        return nullptr;
      }
      const uint8_t* p = memory_ + pos_;
      pos_ += n;
      return p;
    }
    if (n <= end_ - at_) {
      const uint8_t* p = buf_.get() + at_;
      at_ += int32_t(n);
      pos_ += n;
      return p;
    }
    if (side_.size() < size_t(n)) side_.resize(size_t(n));
    return Read(side_.data(), n) ? side_.data() : nullptr;
  }

  bool Skip(int64_t n) {
    if (n > Remaining()) {
      code_ = -39;
      return false;
    }
    if (memory_) {
      pos_ += n;
      return true;
    }
    if (n <= end_ - at_) {
      at_ += int32_t(n);
      pos_ += n;
      return true;
    }
    pos_ += n;
    at_ = end_ = 0;
    if (!SetPosition_IOBytes(file_, 0, int32_t(pos_))) {
      code_ = FileCode();
      return false;
    }
    return true;
  }

  // Leaves the file positioned at the logical position.
  void Settle() {
    if (!memory_) SetPosition_IOBytes(file_, 0, int32_t(pos_));
  }

 private:
  bool Fill() {
    at_ = end_ = 0;
    if (!buf_) {
      code_ = -41;  // no memory for the chunk
      return false;
    }
    int32_t n = chunk_;
    bool ok = Read_IOBytes(file_, n, buf_.get());
    if (n <= 0) {
      code_ = ok ? -39 : FileCode();
      return false;
    }
    end_ = n;
    return true;
  }

  FileHandle none_{};
  FileHandle& file_;
  int64_t pos_;
  int64_t length_;
  const uint8_t* memory_ = nullptr;
  std::unique_ptr<uint8_t[]> buf_;  // filled by each read before it is looked at
  int32_t chunk_ = 0;
  std::vector<uint8_t> side_;       // a record that straddles two chunks
  int32_t at_ = 0, end_ = 0;
  int32_t code_ = 0;
};

// Reads or writes `n` bytes at `at` of a file read and written plain, in one positional call
// (more only where one moves less), the file's position left alone; the result code is kept
// for FileCode as the positioned calls keep it. `move(done)` moves the bytes from `done` on;
// a call that moves none ends with `endCode`.
template <typename Move>
bool MoveAll(int32_t n, int16_t endCode, Move move) {
  for (int32_t done = 0; done < n;) {
    const ssize_t r = move(done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      Result_IOBase = r == 0 ? endCode : qm::ResultFromErrno(errno);
      return false;
    }
    done += int32_t(r);
  }
  Result_IOBase = 0;
  return true;
}

bool ReadAt(const FileHandle& file, int64_t at, void* data, int32_t n) {
  auto* p = static_cast<uint8_t*>(data);
  return MoveAll(n, -39, [&](int32_t done) {
    return qm::platform::ReadFileAt(file.FileRef, p + done, size_t(n - done), at + done);
  });
}

bool WriteAt(const FileHandle& file, int64_t at, const void* data, int32_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  return MoveAll(n, -34, [&](int32_t done) {
    return qm::platform::WriteFileAt(file.FileRef, p + done, size_t(n - done), at + done);
  });
}

// Buffers records and writes them in chunks from `position` on: at the file's position, which
// the caller has placed there, or (`positional`, for a file read and written plain) where they
// go, in positional calls that leave the file's position alone.
class Writer {
 public:
  Writer(FileHandle& file, int64_t position, bool positional = false)
      : file_(file), pos_(position), positional_(positional && !file.Key) {
    buf_.reserve(kChunk);
  }
  int64_t Position() const { return pos_; }
  int32_t Code() const { return code_; }

  bool Write(const void* data, int64_t n) {
    if (code_ != 0) return false;
    const auto* in = static_cast<const uint8_t*>(data);
    while (n > 0) {
      int64_t k = std::min<int64_t>(n, kChunk - int64_t(buf_.size()));
      buf_.insert(buf_.end(), in, in + k);
      in += k;
      n -= k;
      pos_ += k;
      if (buf_.size() == size_t(kChunk) && !Flush()) return false;
    }
    return true;
  }

  bool Flush() {
    if (code_ != 0) return false;
    if (buf_.empty()) return true;
    int32_t n = int32_t(buf_.size());
    const bool written = positional_ ? WriteAt(file_, pos_ - n, buf_.data(), n)
                                     : Write_IOBytes(file_, n, buf_.data()) &&
                                           n == int32_t(buf_.size());
    if (!written) {
      code_ = FileCode();
      return false;
    }
    buf_.clear();
    // The bytes start their way to the disk while the store goes on, so that the sync that
    // ends a whole-tree store has only the last of them left to wait for.
    qm::platform::StartWriteBack(file_.FileRef, pos_ - n, n);
    return true;
  }

 private:
  FileHandle& file_;
  int64_t pos_;
  bool positional_;
  std::vector<uint8_t> buf_;
  int32_t code_ = 0;
};

int32_t Swapped(int32_t v, bool swap) { return swap ? SwappedInt32_Bytes(v) : v; }

// ---- reading ------------------------------------------------------------------------------

// Hands out consecutive blocks of a piece of the heap, each of the size the tree store gives
// back for it (a node block or a child vector), so any of them can later be freed on its own.
// What is left of a piece goes back to the heap when the next is taken and when the load ends.
class Pieces {
 public:
  explicit Pieces(TreePtr tree) : tree_(tree) {}
  ~Pieces() { Release(); }

  void* Take(int64_t bytes) {
    bytes = AllocationSize_Buffer(bytes);
    if (end_ - at_ < bytes) {
      void* piece = nullptr;
      if (bytes <= kPiece) Allocate_Buffer(tree_->Heap, kPiece, piece);
      if (!piece) {  // a large block, or a heap that cannot give a whole piece
        Release();
        void* block = nullptr;
        Allocate_Buffer(tree_->Heap, bytes, block);
        return block;
      }
      // A piece that follows the last one directly (the usual case) just extends it, so no
      // remnant is left between them.
      if (piece != end_) {
        Release();
        at_ = static_cast<uint8_t*>(piece);
      }
      end_ = static_cast<uint8_t*>(piece) + kPiece;
    }
    void* block = at_;
    at_ += bytes;
    // The blocks are written in order: ask for the memory a few blocks ahead now, so that its
    // cache lines are on their way before the load writes them.
    for (uint8_t* p = at_ + kAhead; p < at_ + kAhead + bytes && p < end_; p += 64)
      __builtin_prefetch(p, 1, 3);
    return block;
  }

  void Release() {
    if (end_ > at_) {
      void* rest = at_;
      Deallocate_Buffer(tree_->Heap, end_ - at_, rest);
    }
    at_ = end_ = nullptr;
  }

 private:
  TreePtr tree_;
  uint8_t* at_ = nullptr;
  uint8_t* end_ = nullptr;
};

struct LoadContext {
  TreePtr tree;
  Reader& reader;
  bool swap;
  int32_t sizes[MaxLevels_Tree];
  int32_t deepest;  // last level that can be read: file and tree both have it
  Pieces& pieces;
  FileToRamFromProc fromSource;  // the converter's second entry, if it has one
};

// A node of the level from the load's pieces; like AllocateNode, the header is cleared and so
// is every record byte after the first `filled`.
void* TakeNode(LoadContext& c, int32_t level, int64_t filled) {
  TreePtr tree = c.tree;
  const int64_t size = int64_t(HeaderSize_Tree) + tree->NodeSizes[level];
  void* block = c.pieces.Take(size);
  if (!block) return nullptr;
  return qm::StartNode(tree, block, size, level, filled);
}

int32_t ReadHeader(Reader& r, int32_t& levels, int32_t* sizes, int32_t sizeCount, bool& swap) {
  int32_t magic = 0;
  if (!r.Read(&magic, 4)) return Fail("Tree.Load - reading magic number failed", r.Code());
  if (magic == Magic_TreeFiles)
    swap = false;
  else if (magic == SwappedInt32_Bytes(Magic_TreeFiles))
    swap = true;
  else
    return Fail("Tree.Load - not a Tree file", -1);
  int32_t n = 0;
  if (!r.Read(&n, 4)) return Fail("Tree.Load - reading number of levels failed", r.Code());
  n = Swapped(n, swap);
  levels = n;
  if (n <= 0 || n > sizeCount || n > MaxLevels_Tree || !sizes)
    return Fail("Tree.Load - illegal number of levels: " + std::to_string(n) + "," +
                    std::to_string(sizeCount),
                -2);
  for (int32_t l = 0; l < n; ++l) {
    int32_t s = 0;
    if (!r.Read(&s, 4)) return Fail("Tree.Load - reading level sizes failed", r.Code());
    sizes[l] = Swapped(s, swap);
  }
  for (int32_t l = 0; l < n; ++l)
    if (sizes[l] < 0) return Fail("Tree.Load - illegal level size", -1);
  return 0;
}

int32_t LoadRecord(LoadContext& c, int32_t level, void*& out) {
  out = nullptr;
  TreePtr tree = c.tree;
  const int64_t f = c.sizes[level];
  const int64_t r = tree->NodeSizes[level];
  // With the converter's second entry each record is built once, from the bytes where the
  // reader holds them (a record larger than the node keeps the first way, which reads only
  // what the node holds). Otherwise the file's bytes are read straight over the record and only
  // the rest is cleared.
  const bool fromSource = c.fromSource && f <= r;
  void* node = TakeNode(c, level, fromSource ? 0 : f < r ? f : r);
  if (!node) return Fail("Tree.LoadRead - allocation of RAM-record failed", -1);
  auto readFailed = [&](int step) {
    int32_t code = c.reader.Code();
    qm::FreeSubtree(tree, node);
    return Fail("Tree.LoadRead failed (" + std::to_string(step) + "): " + CodeText(code), code);
  };
  auto convertFailed = [&] {
    qm::FreeSubtree(tree, node);
    return Fail("Tree.LoadRecord: converting file to RAM failed", -1);
  };
  if (fromSource) {
    const uint8_t* source = c.reader.Next(f);
    if (!source) return readFailed(1);
    if (!c.fromSource(node, level, source, int32_t(f), c.swap)) return convertFailed();
  } else {
    if (f <= r) {
      if (!c.reader.Read(node, f)) return readFailed(1);
    } else {
      if (!c.reader.Read(node, r)) return readFailed(2);
      if (!c.reader.Skip(f - r)) return readFailed(3);
    }
    if (tree->FileToRam && !tree->FileToRam(node, level, int32_t(f), c.swap))
      return convertFailed();
  }
  if (tree->RecordInit) tree->RecordInit(node, level);
  int32_t count = 0;
  const uint8_t* countBytes = c.reader.Next(4);
  if (countBytes) std::memcpy(&count, countBytes, 4);
  if (!countBytes) {
    int32_t code = c.reader.Code();
    qm::FreeSubtree(tree, node);
    return Fail("Tree.LoadRecord - reading number of children failed", code);
  }
  count = Swapped(count, c.swap);
  if (count < 0) {
    qm::FreeSubtree(tree, node);
    return Fail("Tree.LoadRecord: negative number of children", -1);
  }
  if (count > 0) {
    if (level >= c.deepest) {
      // The records after such children would not line up: the file is damaged.
      qm::FreeSubtree(tree, node);
      return Fail("Tree.LoadRecord: children on the deepest level", -1);
    }
    // Every child needs at least its record and its child count.
    if (int64_t(count) * (int64_t(c.sizes[level + 1]) + 4) > c.reader.Remaining()) {
      qm::FreeSubtree(tree, node);
      return Fail("Tree.LoadRecord: more children than the file holds", -1);
    }
    TreeNode* h = H(node);
    h->Children = static_cast<void**>(c.pieces.Take(int64_t(count) * int64_t(sizeof(void*))));
    if (!h->Children) {
      qm::FreeSubtree(tree, node);
      return Fail("Tree.LoadRecord - allocating child entries failed", -1);
    }
    h->Capacity = count;
    h->ChildCount = 0;
    for (int32_t i = 0; i < count; ++i) {
      void* child = nullptr;
      int32_t code = LoadRecord(c, level + 1, child);
      if (code != 0) {
        qm::FreeSubtree(tree, node);
        return code;
      }
      h->Children[i] = child;
      H(child)->Parent = node;
      H(child)->Index = i + 1;
      ++h->ChildCount;
    }
  }
  out = node;
  return 0;
}

int32_t LoadFrom(Reader& reader, TreePtr tree, int32_t& levels, int32_t* sizes, int32_t sizeCount,
                 void*& root);

int32_t LoadBody(FileHandle& file, int64_t offset, TreePtr tree, int32_t& levels, int32_t* sizes,
                 int32_t sizeCount, void*& root) {
  int32_t length = 0;
  if (!GetLength_IOBytes(file, length)) return Fail("Tree.Load - setting offset failed", FileCode());
  if (offset > 0 && !SetPosition_IOBytes(file, 0, int32_t(offset)))
    return Fail("Tree.Load - setting offset failed", FileCode());
  Reader reader(file, offset, length, kLoadChunk);
  return LoadFrom(reader, tree, levels, sizes, sizeCount, root);
}

int32_t LoadFrom(Reader& reader, TreePtr tree, int32_t& levels, int32_t* sizes, int32_t sizeCount,
                 void*& root) {
  Pieces pieces(tree);
  LoadContext c{tree, reader, false, {}, 0, pieces, qm::FileToRamFrom(tree->FileToRam)};
  int32_t code = ReadHeader(reader, levels, sizes, sizeCount, c.swap);
  if (code != 0) return code;
  for (int32_t l = 0; l < levels; ++l) c.sizes[l] = sizes[l];
  c.deepest = std::min(levels, tree->LevelCount) - 1;
  void* r = nullptr;
  code = LoadRecord(c, 0, r);
  if (code != 0) return code;
  H(r)->Parent = nullptr;
  H(r)->Index = 1;
  tree->Root = r;
  root = r;
  reader.Settle();
  return 0;
}

void Forget(TreePtr tree) {
  if (tree->Root) {
    void* r = tree->Root;
    Delete_Tree(tree, r);
  }
  Reset_TreeFiles(tree);
}

// ---- writing ------------------------------------------------------------------------------

// A node the file does not get: one not to be stored.
bool LeftOut(void* node) { return H(node)->DoNotStore != 0; }

int32_t WriteSubtree(TreePtr tree, Writer& w, void* node) {
  if (!node) return Fail("Tree.Store - Target is NIL", -1);
  TreeNode* h = H(node);
  int32_t level = h->Level;
  void* address = nullptr;
  if (!tree->RamToFile || !tree->RamToFile(node, level, address) || !address)
    return Fail("Tree.Store - RamToFile failed", -1);
  if (w.Position() > INT32_MAX - tree->FileSizes[level] - 4)
    return Fail("Tree.Store - write error (4)", -1);
  int32_t position = int32_t(w.Position());
  if (!w.Write(address, tree->FileSizes[level]))
    return FailWithCause("Tree.Store - write error (4)", w.Code());
  h->FilePosition = position;
  int32_t count = 0;
  for (int32_t i = 0; i < h->ChildCount; ++i)
    if (!LeftOut(h->Children[i])) ++count;
  if (!w.Write(&count, 4)) return FailWithCause("Tree.Store - write error (5)", w.Code());
  for (int32_t i = 0; i < h->ChildCount; ++i) {
    void* child = h->Children[i];
    if (LeftOut(child)) continue;
    int32_t code = WriteSubtree(tree, w, child);
    if (code != 0) return code;
  }
  tree->LastWritten[level] = node;
  return 0;
}

int32_t FinishWrite(Writer& w) {
  if (!w.Flush()) return FailWithCause("Tree.Store - write error (4)", w.Code());
  return 0;
}

int32_t WriteWhole(TreePtr tree, FileHandle& file, int64_t offset, int64_t& end) {
  Writer w(file, offset);
  int32_t magic = Magic_TreeFiles;
  if (!w.Write(&magic, 4)) return FailWithCause("Tree.Store - write error (1)", w.Code());
  if (!w.Write(&tree->LevelCount, 4))
    return FailWithCause("Tree.Store - write error (2)", w.Code());
  if (!w.Write(tree->FileSizes, 4 * int64_t(tree->LevelCount)))
    return FailWithCause("Tree.Store - write error (3)", w.Code());
  for (auto& n : tree->LastWritten) n = nullptr;  // levels this store does not reach
  int32_t code = WriteSubtree(tree, w, tree->Root);
  if (code == 0) code = FinishWrite(w);
  end = w.Position();
  return code;
}

}  // namespace

int32_t Load_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                       int32_t& levels, int32_t* sizes, int32_t sizeCount, void*& root) {
  Clear_Strings(Error_Tree);
  root = nullptr;
  if (!tree) return Fail("Tree.Load: NIL handle", -1);
  Forget(tree);
  FileHandle file;
  if (!Open_IOBytes(path, high, key, ReadMode_IOBase | SharedMode_IOBase, file))
    return FailWithCause("Tree.Load - opening file failed", FileCode());
  CursorGuard cursor;
  int32_t code = LoadBody(file, 0, tree, levels, sizes, sizeCount, root);
  Close_IOBytes(file);
  return code;
}

int32_t LoadFromBundle_TreeFiles(FileHandle& bundle, int32_t offset, TreePtr tree,
                                 int32_t& levels, int32_t* sizes, int32_t sizeCount,
                                 void*& root) {
  Clear_Strings(Error_Tree);
  if (offset <= 0) return 0;
  root = nullptr;
  if (!tree) return Fail("Tree.Load: NIL handle", -1);
  Forget(tree);
  CursorGuard cursor;
  return LoadBody(bundle, offset, tree, levels, sizes, sizeCount, root);
}

int32_t LoadFromBytes_TreeFiles(const uint8_t* bytes, int64_t size, TreePtr tree, int32_t& levels,
                                int32_t* sizes, int32_t sizeCount, void*& root) {
  Clear_Strings(Error_Tree);
  root = nullptr;
  if (!tree) return Fail("Tree.Load: NIL handle", -1);
  if (!bytes || size <= 0) return Fail("Tree.Load - reading magic number failed", -39);
  Forget(tree);
  Reader reader(bytes, size);
  return LoadFrom(reader, tree, levels, sizes, sizeCount, root);
}

int32_t LoadInfo_TreeFiles(const char* path, int high, BlowFishKey* key, int32_t& levels,
                           int32_t* sizes, int32_t sizeCount, bool& swap, void* block,
                           int32_t& blockSize) {
  Clear_Strings(Error_Tree);
  FileHandle file;
  if (!Open_IOBytes(path, high, key, ReadMode_IOBase | SharedMode_IOBase, file)) {
    blockSize = 0;
    return FailWithCause("Tree.Load - opening file failed", FileCode());
  }
  int32_t length = 0;
  GetLength_IOBytes(file, length);
  Reader r(file, 0, length);
  int32_t code = ReadHeader(r, levels, sizes, sizeCount, swap);
  if (code == 0) {
    if (block && blockSize > 0) {
      if (!r.Read(block, blockSize)) code = Fail("Tree.Load - reading root record failed", r.Code());
    } else {
      blockSize = 0;
    }
  }
  if (code != 0) blockSize = 0;
  Close_IOBytes(file);
  return code;
}

namespace {

const FileOpenMode kStoreMode = ReadMode_IOBase | WriteMode_IOBase | SharedMode_IOBase;

// A whole store of the tree through `replace`, which is handed the writer of the tree's bytes
// and puts them into a file; the tree counts as not stored until the caller says otherwise. A
// failure resets the tree and leaves its text.
template <class Replace>
int32_t StoreWhole(TreePtr tree, int64_t& end, Replace replace) {
  Clear_Strings(Error_Tree);
  if (!tree) return Fail("Tree.Store: NIL handle", -1);
  tree->StoredLength = 0;
  Close_TreeFiles(tree);
  CursorGuard cursor;
  int32_t code = 0;
  bool written = false;
  const std::function<bool(FileHandle&)> write = [&](FileHandle& f) {
    code = WriteWhole(tree, f, 0, end);
    written = code == 0;
    return written;
  };
  if (!replace(write)) {
    if (code == 0)
      code =
          Fail(written ? "Tree.Store - replacing file failed" : "Tree.Store - opening file failed",
               FileCode());
    Reset_TreeFiles(tree);
    return code;
  }
  return 0;
}

}  // namespace

int32_t Store_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                        bool closeAfterwards) {
  int64_t end = 0;
  FileHandle file;
  // A failed store never leaves a truncated tree in place of a good one.
  const int32_t code = StoreWhole(tree, end, [&](const std::function<bool(FileHandle&)>& write) {
    return qm::ReplaceFile(path, high, key, kStoreMode, write, closeAfterwards ? nullptr : &file);
  });
  if (code != 0) return code;
  tree->StoredLength = int32_t(end);
  if (!closeAfterwards) tree->File = file;
  return 0;
}

int32_t Stage_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                        StagedTree_TreeFiles& staged) {
  staged = StagedTree_TreeFiles{};
  return StoreWhole(tree, staged.End, [&](const std::function<bool(FileHandle&)>& write) {
    return qm::StageReplace(path, high, key, kStoreMode, write, staged.Replace);
  });
}

int32_t Commit_TreeFiles(TreePtr tree, StagedTree_TreeFiles& staged) {
  Clear_Strings(Error_Tree);
  FileHandle file;
  if (!tree || !qm::CommitReplace(staged.Replace, &file)) {
    const int32_t code = Fail("Tree.Store - replacing file failed", tree ? FileCode() : -1);
    if (tree) Reset_TreeFiles(tree);
    return code;
  }
  tree->StoredLength = int32_t(staged.End);
  tree->File = file;
  return 0;
}

void Drop_TreeFiles(TreePtr tree, StagedTree_TreeFiles& staged) {
  qm::DropReplace(staged.Replace);
  if (tree) Reset_TreeFiles(tree);
}

int32_t StoreToBundle_TreeFiles(FileHandle& bundle, int32_t offset, TreePtr tree,
                                int32_t& length) {
  Clear_Strings(Error_Tree);
  length = 0;
  if (!tree) return Fail("Tree.Store: NIL handle", -1);
  tree->StoredLength = 0;
  if (!SetPosition_IOBytes(bundle, 0, offset)) {
    Reset_TreeFiles(tree);
    return Fail("Tree.Store - set file position failed (1)", FileCode());
  }
  CursorGuard cursor;
  int64_t end = 0;
  int32_t code = WriteWhole(tree, bundle, offset, end);
  if (code != 0) {
    Reset_TreeFiles(tree);
    return code;
  }
  length = int32_t(end - offset);
  tree->StoredLength = length;
  return 0;
}

bool CheckAppend_TreeFiles(TreePtr tree, void* node, bool& allowed) {
  allowed = false;
  if (!tree) {
    SetError("Tree.Append: NIL handle");
    return false;
  }
  if (!node) {
    SetError("Tree.Append: NIL target");
    return false;
  }
  TreeNode* h = H(node);
  if (tree->StoredLength > 0 && h->FilePosition > 0) {
    SetError("Tree.Append: target already stored");
    return false;
  }
  if (!h->Parent) {
    SetError("Tree.Append: parent = nil");
    return false;
  }
  allowed = tree->StoredLength > 0 && h->Level > 0 && H(h->Parent)->FilePosition > 0 &&
            tree->File.IsOpen;
  // A sibling before it that the file lacks (a record added but never stored) would leave the
  // appended one in its place: the file would list it one place early, and a sweep naming its
  // stimulus record by place would name another. The tree is then written whole.
  TreeNode* ph = H(h->Parent);
  for (int32_t i = 1; allowed && i < h->Index && i <= ph->ChildCount; ++i) {
    void* before = ph->Children[i - 1];
    allowed = LeftOut(before) || H(before)->FilePosition > 0;
  }
  return true;
}

int32_t Append_TreeFiles(TreePtr tree, void* node) {
  Clear_Strings(Error_Tree);
  bool allowed = false;
  if (!CheckAppend_TreeFiles(tree, node, allowed)) return -1;
  if (!allowed) return Fail("Tree.Append: not allowed", -1);
  void* parent = H(node)->Parent;
  TreeNode* ph = H(parent);
  int32_t parentLevel = ph->Level;
  if (tree->LastWritten[parentLevel] != parent) return Fail("Tree.Append: illegal parent", -1);
  FileHandle& file = tree->File;
  // After a failure the file is no longer known to match the nodes' file positions: the next
  // store writes the whole tree.
  auto failed = [&](int32_t code) {
    Reset_TreeFiles(tree);
    return code;
  };
  // A file read and written plain takes each read and write where it goes, in one call; an
  // enciphered one is positioned first.
  const bool positional = file.Key == nullptr;
  for (int32_t i = H(node)->Index; i <= ph->ChildCount; ++i) {
    void* n = ph->Children[i - 1];
    if (LeftOut(n)) continue;
    int32_t countAt = ph->FilePosition + tree->FileSizes[parentLevel];
    int32_t count = 0, got = 4;
    if (positional) {
      if (!ReadAt(file, countAt, &count, 4))
        return failed(Fail("Tree.Append - read error (2)", FileCode()));
    } else {
      if (!SetPosition_IOBytes(file, 0, countAt))
        return failed(Fail("Tree.Append - set file position failed (1)", FileCode()));
      if (!Read_IOBytes(file, got, &count) || got != 4)
        return failed(Fail("Tree.Append - read error (2)", FileCode()));
      if (!SetPosition_IOBytes(file, 0, tree->StoredLength))
        return failed(Fail("Tree.Append - set file position failed (5)", FileCode()));
    }
    // The records go first and the parent's child count last, so that the file never counts
    // a child it does not hold completely.
    Writer w(file, tree->StoredLength, positional);
    int32_t result = WriteSubtree(tree, w, n);
    if (result == 0) result = FinishWrite(w);
    if (result != 0) return failed(result);
    ++count;
    if (positional) {
      if (!WriteAt(file, countAt, &count, 4))
        return failed(FailWithCause("Tree.Append - write error (4)", FileCode()));
    } else {
      if (!SetPosition_IOBytes(file, 0, countAt))
        return failed(Fail("Tree.Append - set file position failed (3)", FileCode()));
      int32_t put = 4;
      if (!Write_IOBytes(file, put, &count) || put != 4)
        return failed(FailWithCause("Tree.Append - write error (4)", FileCode()));
    }
    tree->StoredLength = int32_t(w.Position());
  }
  return 0;
}

int32_t Overwrite_TreeFiles(TreePtr tree, void* node) {
  Clear_Strings(Error_Tree);
  if (!tree) return Fail("Tree.Overwrite: NIL handle", -1);
  if (!node) return Fail("Tree.Overwrite: NIL target", -1);
  if (!tree->File.IsOpen) return Fail("Tree.Overwrite - file not open", -1);
  TreeNode* h = H(node);
  if (tree->StoredLength <= 0 || h->FilePosition <= 0)
    return Fail("Tree.Overwrite: target never stored", -1);
  for (void* n = node; H(n)->Parent; n = H(n)->Parent) {
    TreeNode* ph = H(H(n)->Parent);
    for (int32_t i = H(n)->Index; i < ph->ChildCount; ++i)
      if (!LeftOut(ph->Children[i])) return Fail("Tree.Overwrite: not last node", -1);
  }
  if (!SetPosition_IOBytes(tree->File, 0, h->FilePosition))
    return Fail("Tree.Overwrite - set file position failed", FileCode());
  Writer w(tree->File, h->FilePosition);
  int32_t code = WriteSubtree(tree, w, node);
  if (code == 0) code = FinishWrite(w);
  if (code != 0) return code;
  tree->StoredLength = int32_t(w.Position());
  return 0;
}

int32_t Replace_TreeFiles(const char* path, int high, BlowFishKey* key, TreePtr tree,
                          void* node) {
  Clear_Strings(Error_Tree);
  if (!tree) return Fail("Tree.Replace: NIL handle", -1);
  if (!node) return Fail("Tree.Replace: NIL target", -1);
  if (tree->StoredLength <= 0) return 0;
  TreeNode* h = H(node);
  if (h->FilePosition <= 0) return Fail("Tree.Replace: target never stored", -1);
  if (!tree->File.IsOpen &&
      !Open_IOBytes(path, high, key, ReadMode_IOBase | WriteMode_IOBase | SharedMode_IOBase,
                    tree->File))
    return Fail("Tree.Append - opening file failed", FileCode());
  if (!SetPosition_IOBytes(tree->File, 0, h->FilePosition))
    return Fail("Tree.Replace - set file position failed", FileCode());
  void* address = nullptr;
  if (!tree->RamToFile || !tree->RamToFile(node, h->Level, address) || !address)
    return Fail("Tree.Replace - RamToFile failed", -1);
  int32_t n = tree->FileSizes[h->Level];
  if (!Write_IOBytes(tree->File, n, address) || n != tree->FileSizes[h->Level])
    return Fail("Tree.Replace - write error", FileCode());
  return 0;
}

void Reset_TreeFiles(TreePtr tree) {
  if (!tree) return;
  Close_TreeFiles(tree);
  tree->StoredLength = 0;
  for (auto& n : tree->LastWritten) n = nullptr;
}

void Close_TreeFiles(TreePtr tree) {
  if (tree && tree->File.IsOpen) Close_IOBytes(tree->File);
}

bool IsStored_TreeFiles(void* node) { return node && H(node)->FilePosition > 0; }

void* GetLastStored_TreeFiles(TreePtr tree, int32_t level) {
  if (!tree || !tree->Root || H(tree->Root)->ChildCount == 0 || tree->StoredLength == 0)
    return nullptr;
  if (level < 0 || level >= tree->LevelCount) return nullptr;
  return tree->LastWritten[level];
}

// ---- listing ------------------------------------------------------------------------------

namespace {

struct ListContext {
  FileHandle& file;
  int64_t length;
  int64_t counter;
  bool swap;
  int32_t levels;
  int32_t sizes[MaxLevels_Tree];
};

void Out(const std::string& s) { WriteString_TermIO(s.c_str()); }

bool ListRecord(ListContext& c, int32_t level) {
  Out(std::string(size_t(2 * level), ' ') + "level: " + std::to_string(level) +
      ";  file offset: " + std::to_string(c.counter));
  c.counter += c.sizes[level];
  if (c.counter > INT32_MAX || !SetPosition_IOBytes(c.file, 0, int32_t(c.counter))) {
    WriteLn_TermIO();
    WriteLine_TermIO("Error 8 setting file pointer.");
    return false;
  }
  int32_t count = 0, got = 4;
  if (!Read_IOBytes(c.file, got, &count) || got != 4) {
    WriteLn_TermIO();
    WriteLine_TermIO("Error 9 reading.");
    return false;
  }
  count = Swapped(count, c.swap);
  c.counter += 4;
  Out(";  children: " + std::to_string(count));
  WriteLn_TermIO();
  if (level + 1 >= c.levels) return true;
  if (count < 0 || int64_t(count) * (int64_t(c.sizes[level + 1]) + 4) > c.length - c.counter) {
    WriteLine_TermIO("Error 9 reading.");
    return false;
  }
  for (int32_t i = 0; i < count; ++i)
    if (!ListRecord(c, level + 1)) return false;
  return true;
}

}  // namespace

void List_TreeFiles(const char* path, int high) {
  FileHandle file;
  if (!Open_IOBytes(path, high, nullptr, ReadMode_IOBase | SharedMode_IOBase, file)) {
    WriteLine_TermIO("Error 1: file not opened.");
    return;
  }
  int32_t length = 0;
  GetLength_IOBytes(file, length);
  ListContext c{file, length, 0, false, 0, {}};
  auto done = [&] { Close_IOBytes(file); };
  int32_t v = 0, got = 4;
  if (!Read_IOBytes(file, got, &v) || got != 4) {
    WriteLine_TermIO("Error 2 reading.");
    return done();
  }
  if (v == Magic_TreeFiles)
    c.swap = false;
  else if (v == SwappedInt32_Bytes(Magic_TreeFiles))
    c.swap = true;
  else {
    WriteLine_TermIO("Error 3: File does not start with \"Tree\" !");
    return done();
  }
  got = 4;
  if (!Read_IOBytes(file, got, &v) || got != 4) {
    WriteLine_TermIO("Error 4 reading.");
    return done();
  }
  v = Swapped(v, c.swap);
  Out("  -> levels: " + std::to_string(v));
  if (v < 1 || v > MaxLevels_Tree) {
    WriteLn_TermIO();
    WriteLine_TermIO("Error 5: number of level either <= 0 or too large!");
    return done();
  }
  c.levels = v;
  Out(";  sizes: ");
  for (int32_t l = 0; l < c.levels; ++l) {
    got = 4;
    if (!Read_IOBytes(file, got, &v) || got != 4) {
      WriteLn_TermIO();
      WriteLine_TermIO("Error 6 reading.");
      return done();
    }
    c.sizes[l] = Swapped(v, c.swap);
    if (c.sizes[l] < 0) c.sizes[l] = 0;
    Out((l > 0 ? ", " : "") + std::to_string(c.sizes[l]));
  }
  Out(";  swap: ");
  Out(c.swap ? " TRUE" : "FALSE");
  c.counter = 8 + 4 * int64_t(c.levels);
  got = 4;
  if (!Read_IOBytes(file, got, &v) || got != 4) {
    WriteLn_TermIO();
    WriteLine_TermIO("Error 7 reading.");
    return done();
  }
  Out("; version: " + std::to_string(Swapped(v, c.swap)));
  WriteLn_TermIO();
  if (ListRecord(c, 0)) WriteLine_TermIO(("total file length: " + std::to_string(c.counter)).c_str());
  done();
}
