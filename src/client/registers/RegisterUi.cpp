/*
 * Connects register windows to a client dataset. A link copies one field into its editor and
 * writes user edits back, and the other functions supply pickers, navigation and buttons. Data
 * flows from record to editor in Refresh and from editor to record in Commit, which runs its write
 * through Guarded so that a refused value ends in a message and a fresh Refresh. Moving to another
 * record does not update the editors by itself: the owner of the links has to call Refresh.
 */
#include "RegisterUi.h"

#include "Funkp.h"
#include "NummerLookup.h"
#include "PopupF.h"
#include "ScreenFit.h"
#include "SelectUsersF.h"
#include "vbDevExpress.h"
#include "vbFunc.h"
#include "vbnDataM.h"
#include "grid/DataGrid.h"

#include <QTreeView>
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace norvika::registers {

// The editor becomes the link's parent, so the link is deleted with it, while the dataset is only
// referenced and must outlive both. The signals used here come from user input, not from setText,
// setChecked or setCurrentIndex, so Refresh does not trigger a Commit. A QLabel gets no
// connection.
TFaltLank::TFaltLank(db::ClientDataSet& ds, QWidget* editor, const QString& field, Kind kind)
    : QObject(editor), m_ds(ds), m_editor(editor), m_field(field), m_kind(kind)
{
    if (auto* e = qobject_cast<QLineEdit*>(editor))
        connect(e, &QLineEdit::editingFinished, this, [this] { Commit(); });
    else if (auto* c = qobject_cast<QCheckBox*>(editor))
        connect(c, &QCheckBox::clicked, this, [this] { Commit(); });
    else if (auto* cb = qobject_cast<QComboBox*>(editor))
        connect(cb, &QComboBox::activated, this, [this] { Commit(); });
}

void TFaltLank::Refresh()
{
    // A closed or empty dataset, or an unknown field name, gives a null value, which blanks text
    // editors instead of leaving the previous record's value on show.
    const db::Field* f = m_ds.Active() && !m_ds.IsEmpty() ? m_ds.FindField(m_field) : nullptr;
    const QVariant v = f ? f->Value() : QVariant();
    const QString text = v.isNull() ? QString() : v.toString().trimmed();
    QSignalBlocker block(m_editor);
    if (auto* e = qobject_cast<QLineEdit*>(m_editor)) {
        // Setting equal text again would still move the cursor and drop the undo history.
        if (e->text() != text)
            e->setText(text);
    } else if (auto* l = qobject_cast<QLabel*>(m_editor)) {
        l->setText(text);
    } else if (auto* c = qobject_cast<QCheckBox*>(m_editor)) {
        switch (m_kind) {
        case Check10: c->setChecked(v.toInt() == 1); break;
        // Inverted box: ticked means the field is not J, so a null field also shows as ticked.
        // editorValue must keep the same inversion.
        case CheckNJ: c->setChecked(text.compare(u"J", Qt::CaseInsensitive) != 0); break;
        default: c->setChecked(data::IsJa(v)); break;
        }
    } else if (auto* cb = qobject_cast<QComboBox*>(m_editor)) {
        // Null selects the item whose data is 0. A value without an item gives index -1, which
        // leaves the combo with no selection.
        const int index = cb->findData(v.isNull() ? QVariant(0) : QVariant(v.toInt()));
        cb->setCurrentIndex(index);
    }
}

QVariant TFaltLank::editorValue() const
{
    if (auto* e = qobject_cast<QLineEdit*>(m_editor)) {
        const QString t = e->text().trimmed();
        // An emptied box is written as null, not as an empty string.
        return t.isEmpty() ? QVariant() : QVariant(t);
    }
    if (auto* c = qobject_cast<QCheckBox*>(m_editor)) {
        switch (m_kind) {
        case Check10: return c->isChecked() ? 1 : 0;
        case CheckNJ: return c->isChecked() ? QStringLiteral("N") : QStringLiteral("J");
        default: return c->isChecked() ? QStringLiteral("J") : QStringLiteral("N");
        }
    }
    if (auto* cb = qobject_cast<QComboBox*>(m_editor))
        return cb->currentIndex() < 0 ? QVariant() : cb->currentData();
    return {};
}

bool TFaltLank::Commit()
{
    // A label only shows its field: it has no value to write, and writing "none" would clear it.
    if (m_committing || !m_ds.Active() || m_ds.IsEmpty() || !m_editor->isEnabled() || qobject_cast<QLabel*>(m_editor))
        return true;
    db::Field* f = m_ds.FindField(m_field);
    if (!f)
        return true;
    const QVariant value = editorValue();
    const QVariant old = f->Value();
    const auto blank = [](const QVariant& v) { return v.isNull() || v.toString().trimmed().isEmpty(); };
    // Blank and null count as equal, and stored padding is ignored: "410 " against a typed "410"
    // is no change. Without this test, merely leaving a field would put the record in edit state.
    if ((blank(old) && blank(value)) || (!blank(old) && old.toString().trimmed() == value.toString()))
        return true;
    // Stays set until Guarded returns, error box included, because that box can take the focus and
    // make the line edit emit editingFinished again, which would re-enter Commit.
    m_committing = true;
    const bool ok = Guarded([&] {
        data::EditIfBrowse(m_ds);
        f->SetValue(value);
    });
    m_committing = false;
    if (!ok)
        Refresh();
    return ok;
}

// Catches only what derives from std::exception; anything else passes through to the caller.
bool Guarded(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        data::ShowErrorMsg(shared::MessageOf(e));
        return false;
    }
}

std::unique_ptr<shared::TvbDevExpress> DevExpress()
{
    auto dev = std::make_unique<shared::TvbDevExpress>();
    dev->RegistryKey = QStringLiteral("\\Software\\Vebro\\Norvika");
    return dev;
}

std::optional<QString> PickApprovers(data::TvbnData& data, QWidget* anchor, const QString& selected, int level, bool allowEmpty)
{
    invoice::TSelectUsersForm picker(data, anchor);
    picker.AllowEmptyAnswer = allowEmpty;
    picker.AttestBelopp = level == -2 ? 1 : 0;
    picker.SetSelectedUsers(selected, level, -1);
    if (anchor)
        shared::PlaceBelow(picker, *anchor);
    // Stays unset on cancel, so callers can tell that from an accepted but empty list. The answer
    // is copied out before CloseManual runs.
    std::optional<QString> answer;
    if (picker.exec() == QDialog::Accepted)
        answer = picker.ASelectedUsers;
    picker.CloseManual();
    return answer;
}

std::optional<QString> PickKonto(data::TvbnData& data, data::TPopupForm& popup, QWidget* anchor, const QString& text)
{
    invoice::TNummerLookup lookup(data, popup);
    return lookup.Run(anchor, invoice::TNummerKind::Konto, data.Now().date(), text);
}

QAction* FormAction(QWidget* form, const QString& text, const QString& name)
{
    auto* a = new QAction(text, form);
    a->setObjectName(name);
    form->addAction(a);
    return a;
}

TNavigering AddNavigering(QWidget* form, QWidget* bar, QBoxLayout* layout, const std::function<void(int)>& move)
{
    TNavigering nav;
    nav.First = FormAction(form, QStringLiteral("Första"), QStringLiteral("aFirst"));
    nav.Previous = FormAction(form, QStringLiteral("Föregående"), QStringLiteral("aPrevioues"));
    nav.Next = FormAction(form, QStringLiteral("Nästa"), QStringLiteral("aNext"));
    nav.Last = FormAction(form, QStringLiteral("Sista"), QStringLiteral("aLast"));
    const std::pair<QAction*, QStyle::StandardPixmap> buttons[] = {{nav.First, QStyle::SP_MediaSkipBackward},
                                                                   {nav.Previous, QStyle::SP_MediaSeekBackward},
                                                                   {nav.Next, QStyle::SP_MediaSeekForward},
                                                                   {nav.Last, QStyle::SP_MediaSkipForward}};
    // The array order sets the numbers given to move: which++ runs once per action, so Next, third
    // in the array, sends 2. Flytta relies on the same order.
    for (const auto& [a, icon] : buttons) {
        a->setIcon(form->style()->standardIcon(icon));
        auto* b = new QToolButton(bar);
        b->setDefaultAction(a);
        layout->addWidget(b);
    }
    int which = 0;
    for (const auto& [a, icon] : buttons)
        QObject::connect(a, &QAction::triggered, form, [move, w = which++] { move(w); });
    return nav;
}

void Flytta(db::ClientDataSet& ds, int which)
{
    switch (which) {
    case 0: ds.First(); break;
    case 1: ds.Prior(); break;
    case 2: ds.Next(); break;
    default: ds.Last(); break;
    }
}

// The text is copied once, so unlike the tool buttons with a default action, this button does not
// follow later changes to the action's text.
QPushButton* ActionButton(QAction* action, QWidget* parent, const QString& name)
{
    auto* b = new QPushButton(action->text(), parent);
    b->setObjectName(name);
    QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
    return b;
}

bool SokTillGrid(QObject* watched, QEvent* event, const QLineEdit* sok, grid::DataGrid& grid)
{
    if (watched != sok || event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Down || key->modifiers() != Qt::NoModifier)
        return false;
    // Returning true after this lets an event filter swallow the key. Arrow down with a modifier
    // stays with the search box.
    grid.view()->setFocus();
    return true;
}

} // namespace norvika::registers
