#pragma once
#include <QString>

class QComboBox;

// The exam-slot chooser of the console's windows: a lookup box over the data module's slot
// list (two columns, "场次名称" 150 and "创建时间" 60, 12 rows, a list header, incremental search
// while typing). It does not open the list: each window opens it with OpenFDQry_kscc.
void SetupSlotLookup(QComboBox* box);

// The _id of the slot whose name the box shows; throws std::runtime_error when none matches.
int SelectedSlotId(const QComboBox* box);
