// windows/Solution.h
// The records of a solution tree in memory: the root, one record per solution and one per
// chemical of a solution. One layout serves the solution base, the copy kept with each data
// file and the copy a merge reads; the file layouts are the converter's (SolutionFile).
#pragma once
#include <cstdint>

// Level 0: one per tree.
struct SolutionRoot {
  int32_t Version;  // 1000 for every root written; 1 after reading a version-1 file
  char Name[80];    // a data file's copy: the base file it was copied from; the base: empty
};

// Level 1: one solution.
struct SolutionRecord {
  int32_t Index;          // the solution's number, unique within a tree, not negative
  char Name[80];
  double NumericValue;    // one number characterising the solution (e.g. the free calcium)
  char NumericName[30];   // the label of NumericValue
  double PH;
  char PHCompensation[30];  // the agent the pH was titrated with
  double Osmolarity;      // osmol per litre
};

// Level 2: one chemical of a solution.
struct ChemicalRecord {
  double Concentration;  // mol per litre
  char Name[30];
};

constexpr int32_t Levels_Solution = 3;
// The editor keeps at most this many chemicals per solution; files set no limit.
constexpr int32_t MaxChemicals_Solution = 12;

// The size of the memory record of each level, 0 .. 2.
extern int32_t RamSizes_Solution[Levels_Solution];

void Body_Solution();
void InitModule_Solution();
