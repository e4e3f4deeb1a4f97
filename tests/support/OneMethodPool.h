#pragma once
// An analysis pool of one method with its defaults, made the pool in use (as the program's
// analysis file would), and let go of again.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string_view>

#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineTree.h"
#include "Strings.h"
#include "Tree.h"

namespace qm::test {

struct OneMethodPool {
  TreePtr pool = nullptr;
  AnalysisRootRecord* root = nullptr;
  AnalysisMethodRecord* method = nullptr;

  // heapName names the pool's buffer; an empty method name keeps the default one.
  OneMethodPool(const char* heapName, std::string_view methodName) {
    pool = Define_Tree(heapName, int(std::strlen(heapName)) - 1, Levels_OnlineTree,
                       RamSizes_OnlineTree, int32_t(std::size(RamSizes_OnlineTree)),
                       FileSizes_OnlineFile, int32_t(std::size(FileSizes_OnlineFile)),
                       FileToRam_OnlineFile, RamToFile_OnlineFile, RecordInit_OnlineFile);
    EXPECT_NE(pool, nullptr);
    if (pool == nullptr) return;
    root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
    FillDefaultRoot_OnlineProcs(root);
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    FillDefaultMethod_OnlineProcs(root, method);
    if (!methodName.empty()) Assign_Strings(method->Name, methodName);
    OnlinePool_OnlineBase = pool;
    OnlineRoot_OnlineBase = root;
    OnlineMethod_OnlineBase = method;
  }
  // The pool in use is forgotten and freed.
  void Release() {
    OnlinePool_OnlineBase = nullptr;
    OnlineRoot_OnlineBase = nullptr;
    OnlineMethod_OnlineBase = nullptr;
    OnlineFunction_OnlineBase = nullptr;
    if (pool != nullptr) Shutdown_Tree(pool);
    pool = nullptr;
  }
};

}  // namespace qm::test
