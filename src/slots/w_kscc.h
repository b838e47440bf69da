#pragma once
#include <QDialog>

class QTableView;
class QToolButton;
class SlotList;

// "场次管理": every exam slot; adds, edits (in the slot editor) and deletes them.
class Tf_kscc : public QDialog {
    Q_OBJECT
public:
    explicit Tf_kscc(QWidget* parent = nullptr);

    SlotList* List() const { return m_list; }

    QToolButton* btn_add_kscc;
    QToolButton* btn_edit;
    QToolButton* btn_del_kscc;
    QToolButton* btn_ref_kscc;
    QTableView* tvgrid_kscc;

    void btn_add_ksccClick();
    void btn_editClick();
    void btn_del_ksccClick();
    void btn_ref_ksccClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs the editor for the slot (-1: new) and reloads the list after a successful save.
    void runEditor(int slotId);

    SlotList* m_list;
};
