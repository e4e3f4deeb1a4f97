// protocols/ProtASCII.cpp
#include "ProtASCII.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "BufferText.h"
#include "EncodeNext.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LoginLink.h"
#include "ProtBase.h"
#include "ProtDecode.h"
#include "ProtEncode.h"
#include "ProtProcs.h"
#include "ScrapUtil.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"

namespace {

using namespace qm::ProtKind;

// A line buffer of the protocol text; a line that fills it is an overflow. Files of earlier
// versions hold lines of at most 254 characters; the lines of some events are longer (a
// DigFilter event with many filters, long texts, deep nesting), and a pool that holds such
// an event must still be saved and read back whole.
constexpr int kLineHigh = kProtocolLineChars + 1;
// Pasted text keeps the length of earlier files.
constexpr int kPasteLineHigh = 255;

enum class LineResult { Line, End, Overflow, Error };

// Reads the next line of the text into the buffer; a line longer than kProtocolLineChars is
// an Overflow and is not kept.
using NextLineProc = std::function<LineResult(char (&line)[kLineHigh + 2])>;

// What the body reader keeps while it goes through the lines.
struct BodyState {
  TreePtr tree = nullptr;
  ProtocolRootRecord* root = nullptr;
  std::string path;            // the file; empty for pasted text
  bool fromFile = true;
  bool newerGeneration = false;
  ProtocolRecord* protocol = nullptr;
  int32_t insertAt = 0;        // tree position of the next event; 0 appends
  int16_t level = 0;           // running nesting level of the current protocol
  ProtocolEventRecord* lastEvent = nullptr;
  int32_t n = 1;               // lines read; in a file the number of the line in hand
  int32_t headerLine = 0;
  int32_t protocols = 0;
  bool reported = false;       // the first refused line has been announced
  bool newProtocol = false;
  bool incomplete = false;     // reading stopped before the end of the text
};

std::string Field(const char* field, std::size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

int32_t SkipBlanks_1(const char* line) {
  int32_t i = 0;
  while (line[i] == ' ')
    ++i;
  return i;
}

bool BeginsCap_2(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word) {
    const char c = *text >= 'a' && *text <= 'z' ? char(*text - 32) : *text;
    if (c != *word) return false;
  }
  return true;
}

// The level of an event that follows the given one. Comments and marks carry no level of
// their own (a comment read from a file stands at level 0 inside any block), so the event
// before them decides, as it does when the editor inserts an event.
int16_t LevelAfter_3(const ProtocolEventRecord* event) {
  void* protocol = GetParent_Tree(const_cast<ProtocolEventRecord*>(event));
  for (int32_t i = GetEntry_Tree(const_cast<ProtocolEventRecord*>(event)); i >= 1; --i) {
    const auto* e = static_cast<const ProtocolEventRecord*>(Get_Tree(protocol, i));
    if (e == nullptr || e->Kind == Annotation || e->Kind == GotoMark) continue;
    int32_t level = e->Level;
    if (e->Kind == If || e->Kind == Repeat) ++level;
    if (e->Kind == EndIf || e->Kind == EndRepeat) --level;
    return int16_t(std::max(level, 0));
  }
  return 0;
}

// A new event at the insert position (appended when the position is 0 or past the end).
ProtocolEventRecord* MakeEvent_4(BodyState& s) {
  void* node = nullptr;
  if (s.insertAt <= 0 || s.insertAt > Entries_Tree(s.protocol) + 1) {
    node = Create_Tree(s.tree, s.protocol);
  } else {
    node = Insert_Tree(s.tree, s.protocol, s.insertAt);
    if (node != nullptr) ++s.insertAt;
  }
  return static_cast<ProtocolEventRecord*>(node);
}

// Closes the blocks a protocol left open before the next header: END_IF or END_REPEAT per
// open level, innermost first. FALSE only when an event cannot be made.
bool AddBlockEnds_5(BodyState& s) {
  int32_t level = s.level;
  WriteLine_TermIO(("Protocol - " + std::to_string(level) + " missing EndRep/EndIf, line[" +
                    std::to_string(s.n) + "]. ")
                       .c_str());
  while (level > 0) {
    ProtocolEventRecord* event = MakeEvent_4(s);
    if (event == nullptr) return false;
    const ProtocolEventKind opener = BlockStartEvent_ProtEncode(s.tree, event, level);
    if (opener != If && opener != Repeat) {
      void* node = event;
      Delete_Tree(s.tree, node);
      break;
    }
    event->Kind = opener == If ? EndIf : EndRepeat;
    event->Delay = 0.0;
    event->Level = int16_t(level);
    EventToString_ProtASCII(event);
    --level;
  }
  s.level = int16_t(level);
  return true;
}

bool ReadHeaderLine_6(BodyState& s, const char* line, int32_t start) {
  if (s.protocol != nullptr && s.level > 0 && !AddBlockEnds_5(s)) {
    OK_Alert("Protocol: syntax error in header.");
    return false;
  }
  s.lastEvent = nullptr;
  char name[32] = "";
  int32_t pos = start + 8;  // after "PROTOCOL"
  if (!GetString_ProtEncode(nullptr, nullptr, pos, name, int(sizeof name) - 1, line, kLineHigh,
                            s.n, false) ||
      name[0] == '\0') {
    OK_Alert("Protocol: illegal protocol name.");
    return false;
  }
  for (int32_t i = 1; i <= Entries_Tree(s.root); ++i) {
    const auto* other = static_cast<const ProtocolRecord*>(Get_Tree(s.root, i));
    if (other != nullptr && Equal_Strings(other->Name, name)) {
      const std::string message = std::string("Protocol - name is not unique: \"") + name + "\"";
      OK_Alert(message.c_str(), int(message.size()) - 1);
      return false;
    }
  }
  auto* protocol = static_cast<ProtocolRecord*>(Create_Tree(s.tree, s.root));
  if (protocol == nullptr) {
    OK_Alert("Protocol: could not allocate protocol record.");
    return false;
  }
  protocol->FirstEvent = 0;
  protocol->CurrentEvent = 0;
  protocol->Position = 0;
  Assign_Strings(protocol->Name, name);
  s.protocol = protocol;
  s.level = 0;
  s.insertAt = 0;
  s.headerLine = s.n;
  s.newProtocol = true;
  ++s.protocols;

  std::string upper(line);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  if (DoesMatch_ProtEncode(pos, "POSITION=", upper.c_str(), kLineHigh)) {
    int32_t position = 0;
    Int32_EncodeNext(line, kLineHigh, pos, position);
    protocol->Position = position;
  }
  return true;
}

bool ReadEventLine_7(BodyState& s, char (&line)[kLineHigh + 2], int32_t start) {
  if (s.protocol == nullptr) {
    // Pasted events go into the current protocol, after its current event.
    if (s.fromFile || Protocol_ProtBase == nullptr) {
      OK_Alert("Protocol: protocol name missing before event string.");
      return false;
    }
    s.protocol = Protocol_ProtBase;
    s.insertAt = 0;
    s.level = 0;
    if (Event_ProtBase != nullptr && GetParent_Tree(Event_ProtBase) == s.protocol) {
      s.insertAt = GetEntry_Tree(Event_ProtBase) + 1;
      s.level = LevelAfter_3(Event_ProtBase);
    }
  }
  ProtocolEventRecord* event = MakeEvent_4(s);
  if (event == nullptr) {
    OK_Alert("Protocol: could not allocate event record.");
    return false;
  }
  s.lastEvent = event;
  // A line may add events after its own (an older SetPgf line with several pairs): pasted
  // text goes on after them.
  const int32_t entries = Entries_Tree(s.protocol);
  const bool read = EncodeEvent_ProtEncode(s.tree, s.protocol, event, start, s.n, s.headerLine,
                                           s.newerGeneration, s.level, line, kLineHigh);
  if (s.insertAt > 0) s.insertAt += Entries_Tree(s.protocol) - entries;
  if (!read) {
    if (!s.reported) {
      s.reported = true;
      WriteLine_TermIO(s.fromFile ? ("Protocol: " + s.path).c_str() : "Pasted text:");
    }
    WriteLine_TermIO(("   error in line[" + std::to_string(s.n) + "] \"" +
                      Field(line, sizeof line) + "\". ")
                         .c_str());
  }
  return true;
}

// Reads protocol headers and event lines until the text ends.
bool ReadBody_8(BodyState& s, const NextLineProc& next) {
  for (;;) {
    char line[kLineHigh + 2] = "";
    const LineResult r = next(line);
    if (r != LineResult::Line) {
      if (r == LineResult::Overflow) {
        // Reading stops at the long line: the user must learn that what follows is missing.
        // The notebook keeps the whole message; the alert may cut a long path.
        const std::string message =
            "Reading Protocol: text overflow in line " + std::to_string(s.n + 1) +
            " (over " + std::to_string(s.fromFile ? kProtocolLineChars : kPasteLineHigh - 1) +
            " characters): that line and everything after it, later protocols "
            "included, were not " +
            (s.fromFile ? "loaded from \"" + s.path + "\"." : "pasted.");
        WriteLine_TermIO(message.c_str());
        OK_Alert(message);
      }
      if (r == LineResult::Error) IOError_Alert("Reading Protocol");
      if (r != LineResult::End) s.incomplete = true;
      if (s.fromFile && s.protocols == 0) {
        OK_Alert("Protocol: no protocol found in file.");
        return false;
      }
      break;
    }
    ++s.n;
    const int32_t start = SkipBlanks_1(line);
    if (line[start] == '\0') continue;
    if (BeginsCap_2(line + start, "PROTOCOL")) {
      // A file's first line inside the text (files pasted or joined) starts no protocol.
      if (BeginsCap_2(line + start, "PROTOCOL-FILE")) continue;
      if (!ReadHeaderLine_6(s, line, start)) return false;
    } else if (!ReadEventLine_7(s, line, start)) {
      return false;
    }
  }
  // A checksum line at the end belongs to the file, not to the protocol.
  if (s.lastEvent != nullptr && s.lastEvent->Kind == Annotation &&
      Field(s.lastEvent->Params.Text.Text, sizeof s.lastEvent->Params.Text.Text).find("CRC:") !=
          std::string::npos) {
    void* node = s.lastEvent;
    Delete_Tree(s.tree, node);
    s.lastEvent = nullptr;
  }
  // The last protocol of a file is closed as the others are before their next header: a
  // REPEAT without its END_REPEAT would otherwise run a single pass without a word. Pasted
  // text stands inside a protocol whose later events close its blocks.
  if (s.fromFile && s.protocol != nullptr && s.level > 0 && !AddBlockEnds_5(s)) {
    OK_Alert("Protocol: could not allocate event record.");
    return false;
  }
  return true;
}

LineResult FileLine_9(FileHandle& file, char (&line)[kLineHigh + 2]) {
  int32_t count = kLineHigh + 1;
  if (!ReadLine_IOBytes(file, count, line)) return GetError_IOFiles() == -39 ? LineResult::End : LineResult::Error;
  if (count >= kLineHigh) return LineResult::Overflow;
  line[count] = '\0';
  return LineResult::Line;
}

bool ReadFile_10(BodyState& s, FileHandle& file) {
  char first[kLineHigh + 2] = "";
  if (FileLine_9(file, first) != LineResult::Line) {
    OK_Alert("Protocol - format error: first line too long.");
    return false;
  }
  int32_t pos = SkipBlanks_1(first);
  constexpr std::string_view kMagic = "PROTOCOL-FILE";
  if (!std::string_view(first + pos).starts_with(kMagic)) {
    OK_Alert("Protocol: file does not begin with \"PROTOCOL-FILE\".");
    return false;
  }
  pos += int32_t(kMagic.size());
  // The version says how the file's lines name the items of windows: 9 as without combined
  // names, 10 as with them. This program writes the version of the naming it runs with and
  // reads a file of either: the items of one written with the other naming are named anew.
  constexpr int32_t kPlainNames = 9, kCombinedNames = 10;
  int32_t version = 0;
  const bool numbered = Int32_EncodeNext(first, kLineHigh, pos, version);
  if (!numbered || (version < 1000 && version != kPlainNames && version != kCombinedNames)) {
    OK_Alert("Protocol: wrong version number in \"" + s.path + "\": " +
             (numbered ? std::to_string(version) : std::string("none")) +
             "; this program reads version " + std::to_string(kPlainNames) + " (" +
             std::to_string(kCombinedNames) + " with combined names) and 1000 or above.");
    return false;
  }
  s.newerGeneration = version >= 1000;
  s.root->Version = VersionNumber_ProtTree;
  const qm::ItemNaming naming =
      version == VersionNumber_ProtTree || s.newerGeneration ? qm::ItemNaming::AsNow
      : version == kCombinedNames                            ? qm::ItemNaming::Combined
                                                             : qm::ItemNaming::Plain;
  if (naming != qm::ItemNaming::AsNow)
    WriteLine_TermIO(("Protocol: \"" + s.path + "\" was written " +
                      (naming == qm::ItemNaming::Combined ? "with" : "without") +
                      " combined names; its items are named as they are named now.")
                         .c_str());
  qm::LinesItemNaming = naming;
  const bool read =
      ReadBody_8(s, [&file](char (&line)[kLineHigh + 2]) { return FileLine_9(file, line); });
  qm::LinesItemNaming = qm::ItemNaming::AsNow;
  if (!read) return false;
  return qm::Login.checkProtocolCRC(s.path.c_str(), int(s.path.size()) - 1);
}

// what: the line's owner, named in the alert when the line does not fit.
bool AddLine_11(std::vector<std::string>& lines, const char* line, const std::string& what = "") {
  if (Length_Strings(line, kLineHigh) >= kLineHigh) {
    OK_Alert("Saving Protocol: text overflow." +
             (what.empty() ? std::string()
                           : " " + what + " is longer than the " +
                                 std::to_string(kProtocolLineChars) +
                                 " characters a line holds; the file was not changed."));
    return false;
  }
  lines.emplace_back(line);
  return true;
}

// The lines of a node and, unless it is marked not to be stored, of its subtree.
bool WriteNode_12(void* node, std::vector<std::string>& lines) {
  if (!GetStore_Tree(node)) return true;
  char line[kLineHigh + 1] = "";
  switch (GetLevel_Tree(node)) {
  case 0: {
    const std::string first =
        "PROTOCOL-FILE " + std::to_string(static_cast<ProtocolRootRecord*>(node)->Version);
    Assign_Strings(line, first.c_str(), int(first.size()));
    if (!AddLine_11(lines, line)) return false;
    break;
  }
  case 1: {
    const auto* protocol = static_cast<const ProtocolRecord*>(node);
    std::string header = "PROTOCOL \"" + Field(protocol->Name, sizeof protocol->Name) + "\"";
    if (protocol->Position > 0) header += ", Position=" + std::to_string(protocol->Position);
    Assign_Strings(line, header.c_str(), int(header.size()));
    if (!AddLine_11(lines, "") || !AddLine_11(lines, line)) return false;
    break;
  }
  case 2: {
    auto* event = static_cast<ProtocolEventRecord*>(node);
    DecodeEvent_ProtDecode(event, 0, event->Level, line, kLineHigh, true);
    const auto* protocol = static_cast<const ProtocolRecord*>(GetParent_Tree(node));
    if (!AddLine_11(lines, line,
                    "The line of event " + std::to_string(GetEntry_Tree(node)) + " (" +
                        qm::ProtKindKeyword(event->Kind) + ") of protocol \"" +
                        Field(protocol->Name, sizeof protocol->Name) + "\""))
      return false;
    break;
  }
  default:
    WriteAlertLine_TermIO("illegal level in \"ProtASCII.Save\". ");
    return false;
  }
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    if (!WriteNode_12(Get_Tree(node, i), lines)) return false;
  return true;
}

}  // namespace

void EventToString_ProtASCII(ProtocolEventRecord* event) {
  if (event == nullptr) return;
  Assign_Strings(event->KindName, qm::ProtKindKeyword(event->Kind), 31);
}

ProtocolEventRecord* StringToEvent_ProtASCII(ProtocolEventRecord* event) {
  if (event == nullptr) return nullptr;
  const char* word = event->KindName;
  const int high = int(sizeof event->KindName) - 1;
  event->Kind = Invalid;
  for (ProtocolEventKind kind = 0; kind < Invalid; ++kind) {
    const char* keyword = qm::ProtKindKeyword(kind);
    if (EqualCap_Strings(word, high, keyword, int(std::strlen(keyword)) - 1)) {
      event->Kind = kind;
      return event;
    }
  }
  if (EqualCap_Strings(word, high, "SweepMark")) event->Kind = SweepLabel;
  return event;
}

bool DecodeEvent_ProtASCII(ProtocolEventRecord* event, int32_t number, int32_t level,
                           char* text, int high, bool fileSyntax) {
  return DecodeEvent_ProtDecode(event, number, level, text, high, fileSyntax);
}

bool Read_ProtASCII(const char* path, int high, TreePtr& tree, ProtocolRootRecord*& root,
                    bool* incomplete) {
  if (incomplete != nullptr) *incomplete = false;
  if (tree == nullptr) {
    OK_Alert("Read Protocol: tree = NIL.");
    return false;
  }
  auto* newRoot = static_cast<ProtocolRootRecord*>(Create_Tree(tree, nullptr));
  if (newRoot == nullptr) {
    OK_Alert("Read Protocol: root = NIL.");
    return false;
  }
  newRoot->Version = VersionNumber_ProtTree;
  newRoot->IsLittleEndian = IsLittleEndian();
  newRoot->Modified = false;
  root = newRoot;

  BodyState s;
  s.tree = tree;
  s.root = newRoot;
  s.path.assign(path != nullptr && high >= 0 ? path : "",
                path != nullptr && high >= 0 ? strnlen(path, size_t(high) + 1) : 0);
  FileHandle file;
  if (!Open_IOBytes(s.path.c_str(), int(s.path.size()) - 1, nullptr, ReadMode_IOBase, file)) {
    const int16_t error = GetError_IOFiles();
    char message[80] = "";
    Message_IOFiles(error, message);
    WriteAlertLine_TermIO(
        ("## " + Field(message, sizeof message) + ": \"" + s.path + "\". ## ").c_str());
    if (State_StimBase.ShowAlerts) IOError_Alert("Opening Protocol");
    void* node = newRoot;
    Delete_Tree(tree, node);
    root = nullptr;
    return false;
  }
  const bool ok = ReadFile_10(s, file);
  Close_IOBytes(file);
  if (incomplete != nullptr) *incomplete = s.incomplete;
  return ok;
}

bool Save_ProtASCII(const char* path, int high, ProtocolRootRecord* root) {
  if (root == nullptr) {
    OK_Alert("Save Protocol: root = NIL.");
    return false;
  }
  // Every line is made before the file is touched: a line too long leaves the file alone.
  std::vector<std::string> lines;
  if (!WriteNode_12(root, lines)) return false;
  bool opened = false;
  const bool saved = qm::ReplaceFile(path, high, nullptr, 0, [&](FileHandle& file) {
    opened = true;
    for (const std::string& line : lines) {
      int32_t count = int32_t(line.size());
      if (!WriteLine_IOBytes(file, count, line.c_str())) return false;
    }
    qm::Login.addCRC(file);
    return true;
  });
  if (!saved) {
    if (opened)
      IOError_Alert("Saving Protocol");
    else
      IOError_Alert("Opening Protocol File");
    return false;
  }
  root->Modified = false;
  return true;
}

void FromClipboard_ProtASCII() {
  BufferHandle paste = GetPasteBuffer_ScrapUtil();
  if (paste == nullptr || RecordCount_BufferText(paste) == 0) return;
  if (ProtocolTree_ProtBase == nullptr) {
    OK_Alert("Paste Protocol: tree = NIL.");
    return;
  }
  if (ProtocolRoot_ProtBase == nullptr) {
    OK_Alert("Read Protocol: root = NIL.");
    return;
  }
  BodyState s;
  s.tree = ProtocolTree_ProtBase;
  s.root = ProtocolRoot_ProtBase;
  s.fromFile = false;
  s.n = 0;  // error lines count the pasted lines from 1
  int32_t next = 1;
  const bool ok = ReadBody_8(s, [paste, &next](char (&line)[kLineHigh + 2]) {
    if (next > RecordCount_BufferText(paste)) return LineResult::End;
    // The clipboard splits lines longer than it holds, so a pasted line that passes the
    // length of earlier files may be the head of a split line: it ends the paste.
    if (RecordLength_BufferText(paste, next) >= kPasteLineHigh) return LineResult::Overflow;
    Get_BufferText(paste, next++, line, kLineHigh);
    return LineResult::Line;
  });
  if (ok) ProtocolRoot_ProtBase->Modified = true;
  if (!ok || s.newProtocol) {
    ActivateProtocol_ProtProcs(Protocol_ProtBase);
  } else {
    GetMaxEvents_ProtProcs();
    DoScroll_ProtProcs(CurrentEvent_ProtBase + 1);
  }
}
