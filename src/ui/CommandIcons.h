#pragma once
#include <QIcon>

// The one source of pictures for the common commands of every toolbar and the ribbon, in the
// console's own style: a rounded coloured tile with a white sign, drawn at any size.
namespace ui {

enum class Command { Add, Edit, Delete, Save, Refresh, Import, Export, Query, DeleteAll, Chart, Sheet, Replay, Count };

QIcon CommandIcon(Command command);

} // namespace ui
