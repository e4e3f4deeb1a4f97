// methods/SqVoltammetry.h
// Square-wave voltammetry.
#pragma once
#include <cstddef>
#include <cstdint>

// Appends the name of result trace n (from 0).
void AppendName_SqVoltammetry(int32_t n, char* text, int high);

// Module initialisation, in the fixed start-up order.
void InitModule_SqVoltammetry();
