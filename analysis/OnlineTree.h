// analysis/OnlineTree.h
// The records of an analysis pool (records/AnalysisRecords.h) and their memory sizes.
#pragma once
#include "AnalysisRecords.h"
