#pragma once
#include <QString>

class Dataset;
class QComboBox;

// The exam-slot chooser of the console's windows: a lookup box over the data module's slot
// list, FDQry_kscc (two columns, "场次名称" 150 and "创建时间" 60, 12 rows, a list header,
// incremental search while typing). It does not open the list: each window opens it with
// OpenFDQry_kscc.
void SetupSlotLookup(QComboBox* box, Dataset& slotList);

// The _id of the slot chosen in the box: the selected row while the box shows its name (two
// slots may share a name), else the first row of the list whose name is the box's text.
// Throws std::runtime_error when no row has that name.
int SelectedSlotId(const QComboBox* box);

// Selects the row of the slot with this key, or else the first row named text; the box then
// shows text.
void SelectSlot(QComboBox* box, int slotId, const QString& text);

// The slot's name as the administrator sees it: with its creation time when another slot of
// the list has the same name.
QString SlotCaption(const QComboBox* box, int slotId);
