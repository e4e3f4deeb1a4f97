// What the tree view should draw, worked out apart from its drawing: the line of each node
// on the page, and a node's path as a test names it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Graphics.h"
#include "MacEnv.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeUtil.h"

namespace qm::test {

// The lines on which a drawing from node s puts each node, as the tree view draws it: a node's
// first child shares its line, every later child starts below the previous one's subtree, and a
// folded node or one in the last shown column takes one line.
struct TreeViewLayout {
  std::map<void*, int32_t> line;
  std::map<void*, int32_t> level;
  std::vector<std::pair<void*, int32_t>> order;  // node and line, in the order drawn
};

inline int32_t EmitTreeViewNode(const TreeViewDescriptor& v, void* n, int32_t lvl, int32_t at,
                                TreeViewLayout& out) {
  if (lvl > v.LastShown) return 0;
  if (at <= v.LinesPerPage) {
    out.line[n] = at;
    out.level[n] = lvl;
    out.order.push_back({n, at});
  }
  const int32_t count = Entries_Tree(n);
  if (count == 0 || !GetShowChildren_Tree(n) || lvl == v.LastShown) return 1;
  int32_t used = 0;
  for (int32_t i = 1; i <= count && at + used <= v.LinesPerPage; ++i)
    used += EmitTreeViewNode(v, Get_Tree(n, i), lvl + 1, at + used, out);
  return std::max(used, 1);
}

inline TreeViewLayout TreeViewLayoutFrom(const TreeViewDescriptor& v, void* s) {
  TreeViewLayout out;
  if (s == nullptr) return out;
  while (GetLevel_Tree(s) > v.LastShown) s = GetParent_Tree(s);
  while (GetParent_Tree(s) != nullptr && GetEntry_Tree(s) == 1 && GetLevel_Tree(s) > v.FirstShown)
    s = GetParent_Tree(s);
  int32_t at = 1;
  void* n = s;
  while (n != nullptr && at <= v.LinesPerPage) {
    const int32_t lvl = GetLevel_Tree(n);
    if (lvl < v.FirstShown) {
      if (Entries_Tree(n) > 0 && GetShowChildren_Tree(n)) {
        n = Get_Tree(n, 1);
        continue;
      }
      if (Entries_Tree(n) > 0) ++at;
    } else {
      at += EmitTreeViewNode(v, n, lvl, at, out);
    }
    // The next sibling, else the next sibling of the nearest ancestor that has one.
    void* m = n;
    n = nullptr;
    while (m != nullptr && n == nullptr) {
      void* parent = GetParent_Tree(m);
      if (parent != nullptr && GetEntry_Tree(m) < Entries_Tree(parent))
        n = Get_Tree(parent, GetEntry_Tree(m) + 1);
      else
        m = parent;
    }
  }
  return out;
}

// The node at a place given as 1-based child positions from the root; nil where there is none.
inline void* TreeNodeAt(void* root, const std::vector<int32_t>& p) {
  void* n = root;
  for (int32_t i : p) n = n && i >= 1 && i <= Entries_Tree(n) ? Get_Tree(n, i) : nullptr;
  return n;
}

// A node's place as 1-based child positions from the root.
inline std::vector<int32_t> TreePathOf(void* n) {
  std::vector<int32_t> p;
  while (n && GetParent_Tree(n)) {
    p.insert(p.begin(), GetEntry_Tree(n));
    n = GetParent_Tree(n);
  }
  return p;
}

// A mouse-down, as the program's next event, at the point (x, y) of the tree view's window.
inline void TreeViewMouseDown(const TreeViewDescriptor& v, double x, double y) {
  int32_t h = 0, vv = 0;
  WindowToGlobal_Graphics(v.Window, x, y, h, vv);
  theEvent_MacEnv = qm::platform::Event{};
  theEvent_MacEnv.kind = qm::platform::kEventMouseDown;
  theEvent_MacEnv.where = {h, vv};
}

// A mouse-down on the box of the node at the view's level and line.
inline void TreeViewBoxMouseDown(const TreeViewDescriptor& v, int32_t level, int32_t line) {
  const double x = (v.FirstShown != 0 ? v.LeftOffset : 0.0) +
                   v.ColumnWidth * (level - v.FirstShown) + 0.5 * v.BoxWidth;
  const double y = v.Top - v.LineHeight * (line - 1) + 0.5 * v.BoxHeight;
  TreeViewMouseDown(v, x, y);
}

// The Replay window's item of that name, 0 when it has none.
inline int32_t ReplayWindowItem(const std::string& name) {
  for (int32_t i = 1; i <= Dialog_TreeDialog.ItemCount; ++i)
    if (name == ItemVector_TreeDialog[i]->IDName) return i;
  return 0;
}

// A node's place as 1-based child positions from the root, written "root.2.1".
inline std::string TreePathText(const std::vector<int32_t>& p) {
  std::string s = "root";
  for (int32_t i : p) s += "." + std::to_string(i);
  return s;
}

}  // namespace qm::test
