// Applying an edited value to the selected objects through their JSON form.
#include "Edit/Kestrune_Sidebar.h"

#include "Edit/Kestrune_Edit.h"

void CKestrune_Sidebar::ApplyValue(const CPropertyEntry&, CPropertyValue, bool) {}
