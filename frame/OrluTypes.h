#pragma once
// Four-character codes handed to the platform (event classes, resource and file types,
// parameter keys), built in the host's byte order so that read as a 32-bit integer the
// first character is the most significant byte.

#include <cstdint>

using CharCode4 = uint32_t;  // four bytes, no terminator

extern CharCode4 type_aevt_OrluTypes;
extern CharCode4 type_quit_OrluTypes;
extern CharCode4 type_odoc_OrluTypes;
extern CharCode4 type_none_OrluTypes;   // '----'
extern CharCode4 type_list_OrluTypes;
extern CharCode4 type_fsrf_OrluTypes;
extern CharCode4 type_fss_OrluTypes;    // 'fss '
extern CharCode4 type_null_OrluTypes;
extern CharCode4 type_any_OrluTypes;    // '????'
extern CharCode4 type_cbon_OrluTypes;
extern CharCode4 type_menu_OrluTypes;
extern CharCode4 type_midx_OrluTypes;
extern CharCode4 type_item_OrluTypes;
extern CharCode4 type_FONT_OrluTypes;
extern CharCode4 type_CURS_OrluTypes;
extern CharCode4 type_TEXT_OrluTypes;
extern CharCode4 type_PICT_OrluTypes;
extern CharCode4 type_BINA_OrluTypes;
extern CharCode4 type_Zorv_OrluTypes;
extern CharCode4 type_pref_OrluTypes;
extern CharCode4 type_ttxt_OrluTypes;
extern CharCode4 type_fs_OrluTypes;     // 'fs  '
extern CharCode4 type_empty_OrluTypes;  // four zero bytes

void Body_OrluTypes();
// Fills every code above.
void InitModule_OrluTypes();
// Stores c4, c3, c2, c1 on a little-endian host, otherwise c1, c2, c3, c4.
void MakeFourCharCode_OrluTypes(CharCode4& code, char c1, char c2, char c3, char c4);
