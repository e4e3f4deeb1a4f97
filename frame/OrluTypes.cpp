/*
 * Fills the program's four-character codes at start-up. Every code is 0 until InitModule_OrluTypes
 * has run, so none may be handed to the platform before that. Each one goes through a single
 * routine that picks the byte order of the host.
 */
#include "OrluTypes.h"

#include "SystemServices.h"

#include <cstring>

CharCode4 type_aevt_OrluTypes = 0;
CharCode4 type_quit_OrluTypes = 0;
CharCode4 type_odoc_OrluTypes = 0;
CharCode4 type_none_OrluTypes = 0;
CharCode4 type_list_OrluTypes = 0;
CharCode4 type_fsrf_OrluTypes = 0;
CharCode4 type_fss_OrluTypes = 0;
CharCode4 type_null_OrluTypes = 0;
CharCode4 type_any_OrluTypes = 0;
CharCode4 type_cbon_OrluTypes = 0;
CharCode4 type_menu_OrluTypes = 0;
CharCode4 type_midx_OrluTypes = 0;
CharCode4 type_item_OrluTypes = 0;
CharCode4 type_FONT_OrluTypes = 0;
CharCode4 type_CURS_OrluTypes = 0;
CharCode4 type_TEXT_OrluTypes = 0;
CharCode4 type_PICT_OrluTypes = 0;
CharCode4 type_BINA_OrluTypes = 0;
CharCode4 type_Zorv_OrluTypes = 0;
CharCode4 type_pref_OrluTypes = 0;
CharCode4 type_ttxt_OrluTypes = 0;
CharCode4 type_fs_OrluTypes = 0;
CharCode4 type_empty_OrluTypes = 0;

void Body_OrluTypes() {}

void MakeFourCharCode_OrluTypes(CharCode4& code, char c1, char c2, char c3, char c4) {
  // On a little-endian host 'quit' is stored as t, i, u, q and so reads as 0x71756974, the same
  // integer a big-endian host gets from the unswapped bytes.
  const char bytes[4] = {c1, c2, c3, c4};
  const char swapped[4] = {c4, c3, c2, c1};
  std::memcpy(&code, IsLittleEndian() ? swapped : bytes, 4);
}

namespace {
// The array type admits exactly four characters and the NUL, so a shorter code has to be padded
// with blanks, as in "fss ", or it does not compile.
void Make(CharCode4& code, const char (&text)[5]) {
  MakeFourCharCode_OrluTypes(code, text[0], text[1], text[2], text[3]);
}
}  // namespace

void InitModule_OrluTypes() {
  Make(type_aevt_OrluTypes, "aevt");
  Make(type_quit_OrluTypes, "quit");
  Make(type_odoc_OrluTypes, "odoc");
  Make(type_none_OrluTypes, "----");
  Make(type_list_OrluTypes, "list");
  Make(type_fsrf_OrluTypes, "fsrf");
  Make(type_fss_OrluTypes, "fss ");
  Make(type_null_OrluTypes, "null");
  Make(type_any_OrluTypes, "????");
  Make(type_cbon_OrluTypes, "cbon");
  Make(type_menu_OrluTypes, "menu");
  Make(type_midx_OrluTypes, "midx");
  Make(type_item_OrluTypes, "item");
  Make(type_FONT_OrluTypes, "FONT");
  Make(type_CURS_OrluTypes, "CURS");
  Make(type_TEXT_OrluTypes, "TEXT");
  Make(type_PICT_OrluTypes, "PICT");
  Make(type_BINA_OrluTypes, "BINA");
  Make(type_Zorv_OrluTypes, "Zorv");
  Make(type_pref_OrluTypes, "pref");
  Make(type_ttxt_OrluTypes, "ttxt");
  Make(type_fs_OrluTypes, "fs  ");
  MakeFourCharCode_OrluTypes(type_empty_OrluTypes, 0, 0, 0, 0);
}
