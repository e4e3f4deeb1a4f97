// methods/MethodProcs.h
// The list of acquisition methods of a data file, kept in a named buffer.
#pragma once
#include <cstddef>
#include <cstdint>

using MethodList = void*;

// Creates an empty list in the named buffer; FALSE with a message when memory is short.
bool Create_MethodProcs(MethodList& list, const char* bufferName, int high, char* message,
                        int messageHigh);
// Closes the list's file, frees its buffer and sets the handle to nil.
void Shutdown_MethodProcs(MethodList& list);
int32_t GetEntries_MethodProcs(MethodList list);
