#pragma once
// Variables shared by the online analysis window and its procedures.

// TRUE while the online analysis offers the data file's assigned method pool; the protocol's
// Analysis event then has the mode "Assigned".
extern bool UseAssignedPool_OnlineBase;
