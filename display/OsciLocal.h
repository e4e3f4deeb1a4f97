// display/OsciLocal.h
// What the parts of the oscilloscope window share among themselves.
#pragma once
#include <cstdint>

struct DialogItem;

namespace qm::osci {

// The item of the open window; nil while the window is not open or the item was not made.
DialogItem* Item(int32_t n);
void Redraw(int32_t n);
// Shows or hides an item, erasing it when it goes.
void ShowItem(int32_t n, bool show);
// The value a numeric field holds (its own store).
double FieldValue(int32_t n);
void SetFieldValue(int32_t n, double value);
// Binds the Y and X fields, their arrows and "Page" to their procedures.
void BindScaleItems();

}  // namespace qm::osci

// Sets up the Y fields for the Y mode and the selected trace, without redrawing.
void DoConfigureTrace_51();
// "ResetP": page 1 of an absolute X window, read again from the file.
void ResetPage_53();
