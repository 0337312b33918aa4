#include "groups/GroupManager.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "bound/BoundGrid.h"
#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "groups/GroupKeys.h"
#include "storage/AllGroups.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/Table.h"

namespace {

const QString kKey = QStringLiteral("fz");
const QString kName = QStringLiteral("分组");

}  // namespace

QString TForm_fz::noFreeKeyMessage() {
    return QStringLiteral("分组已满,最多只能有%1个分组!").arg(kGroupKeyCount);
}

TForm_fz::TForm_fz(Table& groups, Table& moveTargets, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
    , ADOTable_fz(groups)
    , ADOTable_zhdfz(moveTargets) {
    setWindowTitle(QStringLiteral("分组"));
    setFixedSize(205, 323);
    setFont(desktop::msSansSerif(11));

    DBGrid_fz = new BoundGrid(this);
    DBGrid_fz->setGeometry(1, 1, 113, 321);
    DBGrid_fz->setFont(desktop::songti(12));
    DBGrid_fz->horizontalHeader()->setFont(desktop::msSansSerif(11));
    DBGrid_fz->setAccessibleName(QStringLiteral("分组"));
    DBGrid_fz->bind(&ADOTable_fz, {{kName, kName, 78}});

    const auto button = [this](const QString& caption, int left, int top) {
        auto* b = new QPushButton(caption, this);
        b->setFont(desktop::songti(12));
        b->setGeometry(left, top, 75, 25);
        b->setAutoDefault(false);  // none looks like the default button: there is none
        return b;
    };
    Button_zj = button(QStringLiteral("增加"), 122, 8);
    Button_shch = button(QStringLiteral("删除"), 122, 36);
    Button_sy = button(QStringLiteral("上移"), 122, 63);
    Button_xy = button(QStringLiteral("下移"), 122, 91);
    Button_bc = button(QStringLiteral("保存"), 121, 119);
    Button_fh = button(QStringLiteral("返回"), 121, 147);
    QWidget* order[] = {DBGrid_fz, Button_zj, Button_shch, Button_sy,
                        Button_xy, Button_bc, Button_fh};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    // Every handler runs through the guard: an error shows in the error box and ends only it.
    const auto on = [this](QPushButton* sender, void (TForm_fz::*handler)()) {
        connect(sender, &QPushButton::clicked, this,
                [this, handler] { desktop::guard([&] { (this->*handler)(); }); });
    };
    on(Button_zj, &TForm_fz::Button_zjClick);
    on(Button_shch, &TForm_fz::Button_shchClick);
    on(Button_sy, &TForm_fz::Button_syClick);
    on(Button_xy, &TForm_fz::Button_xyClick);
    on(Button_bc, &TForm_fz::DataSetPostExecute);
    on(Button_fh, &TForm_fz::Button_fhClick);
    connect(&ADOTable_fz, &Table::stateChanged, this, &TForm_fz::DataSetPostUpdate);
    DataSetPostUpdate();

    // The handler belongs to the cursor, which outlives the dialog; once the dialog is gone
    // it does nothing.
    QPointer<TForm_fz> self(this);
    ADOTable_fz.setBeforePost([self] {
        if (self) self->giveKeyIfMissing();
    });

    DBGrid_fz->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TForm_fz::num() {
    QList<qint64> used;
    ADOTable_fz.first();
    while (!ADOTable_fz.eof()) {
        const QVariant key = ADOTable_fz.value(kKey);
        if (!key.isNull()) used.append(key.toLongLong());
        ADOTable_fz.next();
    }
    const std::optional<int> free = smallestFreeGroupKey(used);
    if (!free) return false;
    NextKey = *free;
    return true;
}

void TForm_fz::giveKeyIfMissing() {
    // A row begun in the grid itself (Insert, or Down on the last row) has no key. It gets the
    // smallest free one, read from the rows in view so that the cursor stays where it is.
    if (!ADOTable_fz.value(kKey).isNull()) return;
    const int field = ADOTable_fz.fieldIndex(kKey);
    QList<qint64> used;
    for (int p = 0; p < ADOTable_fz.viewSize(); ++p) {
        if (p == ADOTable_fz.position()) continue;  // the row being posted
        const QVariant key = ADOTable_fz.viewValue(p, field);
        if (!key.isNull()) used.append(key.toLongLong());
    }
    const std::optional<int> free = smallestFreeGroupKey(used);
    if (!free) throw DataError(noFreeKeyMessage());
    ADOTable_fz.setValue(kKey, *free);
}

// ---------------------------------------------------------------------------------------------
// Commands

void TForm_fz::Button_zjClick() {
    if (!num()) {
        desktop::showMessage(noFreeKeyMessage());
        return;
    }
    ADOTable_fz.append();
    ADOTable_fz.setValue(kName, kName);
    ADOTable_fz.setValue(kKey, NextKey);
    ADOTable_fz.post();
}

void TForm_fz::Button_shchClick() {
    if (ADOTable_fz.viewSize() == 0) return;
    if (ADOTable_fz.asString(kName) == kAllGroups) return;
    ADOTable_fz.remove();
}

void TForm_fz::Button_syClick() {
    // On the first row the command stops before anything is stored: a name being typed there
    // stays unsaved, to be stored by 保存 or dropped at 返回.
    if (ADOTable_fz.state() != Table::State::Insert && ADOTable_fz.recordNumber() <= 1) return;
    // A row being inserted has neither a record number nor a key until it is stored; store
    // it (or drop it when untouched) first, as leaving the row would.
    ADOTable_fz.checkBrowseMode();
    if (ADOTable_fz.recordNumber() <= 1) return;
    const int number = ADOTable_fz.recordNumber();
    const QVariant key = ADOTable_fz.value(kKey);
    const QVariant name = ADOTable_fz.value(kName);
    ADOTable_fz.prior();
    const QVariant previousKey = ADOTable_fz.value(kKey);
    const QVariant previousName = ADOTable_fz.value(kName);
    // The two rows change together or not at all: stopped between its two posts, the exchange
    // would leave one group twice in the table and the other gone.
    try {
        ADOTable_fz.connection().transaction([&] {
            ADOTable_fz.edit();
            ADOTable_fz.setValue(kKey, key);
            ADOTable_fz.setValue(kName, name);
            ADOTable_fz.post();
            ADOTable_fz.next();
            ADOTable_fz.edit();
            ADOTable_fz.setValue(kKey, previousKey);
            ADOTable_fz.setValue(kName, previousName);
            ADOTable_fz.post();
        });
    } catch (...) {
        ADOTable_fz.cancel();
        // The cursor holds what was posted before the failure; it reads the file again.
        ADOTable_fz.close();
        ADOTable_fz.open();
        ADOTable_fz.moveTo(number - 1);
        throw;
    }
    ADOTable_fz.prior();
}

void TForm_fz::Button_xyClick() {
    // On the last row the command stops before anything is stored, as 上移 does on the first.
    if (ADOTable_fz.state() != Table::State::Insert &&
        ADOTable_fz.recordNumber() == ADOTable_fz.recordCount())
        return;
    ADOTable_fz.checkBrowseMode();
    const int number = ADOTable_fz.recordNumber();
    if (number < 1 || number == ADOTable_fz.recordCount()) return;
    ADOTable_fz.next();
    Button_syClick();
    ADOTable_fz.next();
}

void TForm_fz::DataSetPostExecute() {
    if (ADOTable_fz.isEditing()) ADOTable_fz.post();
}

void TForm_fz::DataSetPostUpdate() {
    Button_bc->setEnabled(ADOTable_fz.isOpen() && ADOTable_fz.isEditing());
}

// ---------------------------------------------------------------------------------------------
// Closing

void TForm_fz::Button_fhClick() {
    close();
}

void TForm_fz::closeEvent(QCloseEvent* event) {
    desktop::guard([this] { FormClose(); });
    QDialog::closeEvent(event);
}

void TForm_fz::FormClose() {
    ADOTable_fz.setBeforePost({});
    // Reopening lets the group selector find its group again and the move-to selector, whose
    // cursor saw none of the changes, list the groups anew.
    ADOTable_fz.close();
    ADOTable_fz.open();
    ADOTable_zhdfz.close();
    ADOTable_zhdfz.open();
}

void TForm_fz::keyPressEvent(QKeyEvent* event) {
    // No button is the default or the cancel button: Escape closes nothing, and Enter presses
    // only the button that has the focus.
    const int key = event->key();
    if (key == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
