// Level and map exports.
#include "Edit/Kestrune_EditExport.h"

#include "Edit/Kestrune_EditWorker.h"

void ExportLevel(CEdit_Worker&, bool, float, bool) {}
void ExportMap(CEdit_Worker&) {}
