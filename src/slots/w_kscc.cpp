/*
 * Shows the exam slots in a grid with buttons to add, edit, delete and reload them. The dialog
 * holds no slot data itself: a SlotList owns the dataset, and the grid displays it through a
 * model. Showing the window loads the list, and an accepted editor reloads it. Before an edit or a
 * deletion the grid's row is copied to the dataset, because SlotList works on the dataset's
 * current row and not on the grid's selection.
 */
#include "slots/w_kscc.h"

#include "data/DataModule.h"
#include "slots/SlotList.h"
#include "slots/w_kscc_info.h"
#include "ui/CommandIcons.h"
#include "ui/DatasetModel.h"
#include "ui/GridSetup.h"
#include "ui/MessageBox.h"
#include "ui/WindowFrame.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* toolButton(QToolBar* bar, const char* name, const QString& caption, ui::Command picture)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(caption);
    button->setIcon(ui::CommandIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMinimumWidth(62);
    bar->addWidget(button);
    return button;
}

} // namespace

// The SlotList is created in the initializer list because the grid is attached to its dataset
// further down; as a child of the dialog it is deleted with it. Nothing is queried here, the first
// load waits for showEvent.
Tf_kscc::Tf_kscc(QWidget* parent) : QDialog(parent), m_list(new SlotList(*DataModule1, this))
{
    setObjectName(QStringLiteral("f_kscc"));
    setWindowTitle(QStringLiteral("场次管理"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    btn_add_kscc = toolButton(bar, "btn_add_kscc", QStringLiteral("添加"), ui::Command::Add);
    btn_edit = toolButton(bar, "btn_edit", QStringLiteral("修改"), ui::Command::Edit);
    btn_del_kscc = toolButton(bar, "btn_del_kscc", QStringLiteral("删除"), ui::Command::Delete);
    btn_ref_kscc = toolButton(bar, "btn_ref_kscc", QStringLiteral("刷新"), ui::Command::Refresh);
    layout->addWidget(bar);

    tvgrid_kscc = new QTableView(this);
    tvgrid_kscc->setObjectName(QStringLiteral("tvgrid_kscc"));
    ui::ConfigureGrid(tvgrid_kscc);
    DatasetModel* model = ui::AttachDataset(tvgrid_kscc, m_list->FDQuery_kscc);
    model->setCheckColumn(QStringLiteral("结束"));
    tvgrid_kscc->setWordWrap(true); // the name and time cells are memo-like
    tvgrid_kscc->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    InitGridIndicator(tvgrid_kscc);
    layout->addWidget(tvgrid_kscc);
    // The key is not a column of the list.
    connect(m_list->FDQuery_kscc, &Dataset::reset, this, [this] {
        // Looked up by name at each reset, so the hiding follows the query's field order. The list
        // query selects a._id first, which makes it column 0; a dataset without that field gives a
        // negative index and nothing is hidden.
        const int key = m_list->FDQuery_kscc->fieldIndex(QStringLiteral("_id"));
        if (key >= 0)
            tvgrid_kscc->setColumnHidden(key, true);
    });

    connect(btn_add_kscc, &QToolButton::clicked, this, &Tf_kscc::btn_add_ksccClick);
    connect(btn_edit, &QToolButton::clicked, this, &Tf_kscc::btn_editClick);
    connect(btn_del_kscc, &QToolButton::clicked, this, &Tf_kscc::btn_del_ksccClick);
    connect(btn_ref_kscc, &QToolButton::clicked, this, &Tf_kscc::btn_ref_ksccClick);
    connect(tvgrid_kscc, &QTableView::doubleClicked, this, &Tf_kscc::btn_editClick);
    resize(820, 520);
    ui::SetSizeableWindowFrame(this);
}

void Tf_kscc::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Skipping them avoids a needless reload, which could also lose the user's place in
    // the list.
    if (!event->spontaneous())
        m_list->Open();
}

// Add and edit both end up here; -1 stands for a new slot. The id is handed over through Tag
// before exec(), and a cancelled editor leaves the list as it is, without a new query.
void Tf_kscc::runEditor(int slotId)
{
    Tf_kscc_info editor(this);
    editor.Tag = slotId;
    if (editor.exec() == QDialog::Accepted)
        btn_ref_ksccClick();
}

void Tf_kscc::btn_add_ksccClick()
{
    runEditor(-1);
}

void Tf_kscc::btn_editClick()
{
    if (m_list->FDQuery_kscc->isEmpty())
        return;
    const int row = ui::CurrentRow(tvgrid_kscc);
    // With no current grid row the dataset keeps its own position, and CurrentId then names that
    // row.
    if (row >= 0)
        m_list->FDQuery_kscc->setRecNo(row);
    runEditor(m_list->CurrentId());
}

void Tf_kscc::btn_del_ksccClick()
{
    if (m_list->FDQuery_kscc->isEmpty())
        return;
    if (ui::ask(QStringLiteral("是否要删除当前考试场次？"), ui::MsgButtons::YesNo, ui::MsgIcon::Information, this)
        != ui::MsgResult::Yes)
        return;
    // Read after the question has been answered, so the deletion follows the grid's row at that
    // moment.
    const int row = ui::CurrentRow(tvgrid_kscc);
    if (row >= 0)
        m_list->FDQuery_kscc->setRecNo(row);
    // An error is rolled back inside DeleteCurrent and then thrown on; it is not caught here.
    m_list->DeleteCurrent();
}

void Tf_kscc::btn_ref_ksccClick()
{
    m_list->Refresh();
}
