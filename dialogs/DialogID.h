#pragma once
// The identifiers of the program's dialogs. The module has no procedures or variables of its
// own; its body only runs once.

void Body_DialogID();
