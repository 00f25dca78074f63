/*
 * Keeps a toolbar's buttons as a list of command ids, turns each id into an action through the
 * lookup function, and rebuilds the whole toolbar after every change, ending it with the customize
 * action. The list holds no unknown ids and no repeated command, though separators may repeat.
 * insertCommand, removeCommandAt and moveCommand emit commandsChanged when they change the list;
 * setCommands does not. An event filter on each button turns a qualifying left press into a drag
 * held in m_dragSource, m_dragIndex and m_dragStart, and reports it on release through
 * buttonDragged. Drops that carry a command id in the command mime type insert it where the
 * pointer is.
 */
#include "ui/custom_toolbar.h"

#include "ui/commands.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <utility>

const char* const CustomToolBar::CommandMimeType = "application/x-tarvel-command";

namespace {

// Alt+drag moves a button, as it always has. Most Linux window managers take Alt+drag to move
// the window, so Ctrl+drag does the same there.
constexpr Qt::KeyboardModifiers DragModifiers = Qt::AltModifier | Qt::ControlModifier;

// Reads the id a drag carries as decimal text, so "57607" gives 57607. It returns nothing when
// there is no mime data, the format is absent, or the text is not a whole number such as "abc".
// Whether the id is known is left to insertCommand.
std::optional<int> droppedCommand(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasFormat(QString::fromLatin1(CustomToolBar::CommandMimeType)))
        return std::nullopt;
    bool ok = false;
    const int command =
        QString::fromLatin1(mime->data(QString::fromLatin1(CustomToolBar::CommandMimeType)))
            .toInt(&ok);
    if (!ok)
        return std::nullopt;
    return command;
}

} // namespace

CustomToolBar::CustomToolBar(int id, const QString& title, CommandLookup lookup, QAction* customize,
                             QWidget* parent)
    : QToolBar(title, parent), m_id(id), m_lookup(std::move(lookup)), m_customize(customize)
{
    // Each id gets a distinct name, for example 128 gives "Toolbar128", because Qt's saved window
    // state identifies toolbars by object name.
    setObjectName(QStringLiteral("Toolbar%1").arg(id));
    setAcceptDrops(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // With the list still empty, only the customize button appears.
    rebuild();
}

// Keeps separators however often they occur, and drops unknown ids and later repeats. With 99999
// unknown, {57600, 0, 57600, 99999, 0} becomes {57600, 0, 0}.
void CustomToolBar::setCommands(const QList<int>& commands)
{
    m_commands.clear();
    for (const int command : commands) {
        if (command != cmd::Separator &&
            (m_lookup(command) == nullptr || m_commands.contains(command)))
            continue;
        m_commands.append(command);
    }
    rebuild();
}

void CustomToolBar::insertCommand(int index, int command)
{
    if (command != cmd::Separator && m_lookup(command) == nullptr)
        return;
    // A separator is always a new entry; a command already on the bar is taken out first so it
    // appears once.
    const qsizetype existing = command == cmd::Separator ? -1 : m_commands.indexOf(command);
    if (existing >= 0) {
        m_commands.removeAt(existing);
        // Index counts positions before the removal, so an earlier removal shifts it down one.
        // With [A,B,C], insertCommand(3, A) removes A, sets index 2, and gives [B,C,A].
        if (existing < index)
            --index;
    }
    // Out-of-range indices go to the ends, so -5 becomes 0 and 100 becomes the list size.
    index = std::clamp(index, 0, static_cast<int>(m_commands.size()));
    m_commands.insert(index, command);
    rebuild();
    emit commandsChanged();
}

void CustomToolBar::removeCommandAt(int index)
{
    // A row of -1 from an empty selection lands here and is ignored, with no signal.
    if (index < 0 || index >= m_commands.size())
        return;
    m_commands.removeAt(index);
    rebuild();
    emit commandsChanged();
}

void CustomToolBar::moveCommand(int from, int to)
{
    if (from < 0 || from >= m_commands.size())
        return;
    const int command = m_commands.takeAt(from);
    // To counts positions before the take. With [A,B,C], moveCommand(0,2) gives [B,A,C], so A
    // lands before C; moveCommand(2,0) gives [C,A,B].
    if (from < to)
        --to;
    m_commands.insert(std::clamp(to, 0, static_cast<int>(m_commands.size())), command);
    rebuild();
    emit commandsChanged();
}

void CustomToolBar::rebuild()
{
    // clear() only removes actions from the toolbar. The separators that addSeparator created are
    // children of this toolbar, so they would pile up without the deleteLater calls.
    clear();
    // Separators belong to this toolbar alone; command actions are shared and stay alive.
    for (QAction* entry : std::as_const(m_entries))
        if (entry->isSeparator() && entry->parent() == this)
            entry->deleteLater();
    m_entries.clear();
    for (const int command : std::as_const(m_commands)) {
        // addSeparator already puts the separator on the bar, so only commands need addAction.
        // m_entries stays parallel to m_commands, index for index.
        QAction* action = command == cmd::Separator ? addSeparator() : m_lookup(command);
        if (command != cmd::Separator)
            addAction(action);
        m_entries.append(action);
        // The filter lets eventFilter see presses on every entry that has a widget.
        if (QWidget* button = widgetForAction(action))
            button->installEventFilter(this);
    }
    // The customize action is not in m_entries, so an index past the last entry means "before
    // Customize".
    addAction(m_customize);
}

QRect CustomToolBar::entryRect(int index) const
{
    // Precondition: index is a valid entry. The widget geometry is used when there is one,
    // otherwise the action's geometry.
    const QWidget* widget = widgetForAction(m_entries.at(index));
    return widget != nullptr ? widget->geometry() : actionGeometry(m_entries.at(index));
}

int CustomToolBar::buttonIndexAt(QPoint pos) const
{
    // Gaps and the customize button give -1.
    for (int i = 0; i < m_entries.size(); ++i)
        if (entryRect(i).contains(pos))
            return i;
    return -1;
}

int CustomToolBar::insertionIndexAt(QPoint pos) const
{
    const bool horizontal = orientation() == Qt::Horizontal;
    // Returns the first entry whose centre lies beyond pos along the bar. For a horizontal bar
    // with centres at x 12, 36 and 60, a pos.x of 40 gives 2; a point past all centres gives the
    // end.
    for (int i = 0; i < m_entries.size(); ++i) {
        const QPoint centre = entryRect(i).center();
        if (horizontal ? pos.x() < centre.x() : pos.y() < centre.y())
            return i;
    }
    return static_cast<int>(m_entries.size());
}

bool CustomToolBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // While customising, a plain left press starts a drag; otherwise Alt or Ctrl must be held.
        const bool dragKey = m_customizing || mouse->modifiers().testAnyFlags(DragModifiers);
        if (mouse->button() != Qt::LeftButton || !dragKey || button == nullptr)
            break;
        // The press position is in button coordinates, so it is mapped into toolbar coordinates
        // for buttonIndexAt.
        const int index = buttonIndexAt(button->mapTo(this, mouse->position().toPoint()));
        if (index < 0)
            break;
        m_dragSource = button;
        m_dragIndex = index;
        m_dragStart = mouse->globalPosition().toPoint();
        m_dragging = false;
        return true; // the button is not pressed: nothing runs
    }
    case QEvent::MouseMove: {
        // Moves on any other widget, or with no press taken, go on to the base class.
        if (watched != m_dragSource)
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The drag only starts after the pointer travels the platform drag distance (Manhattan
        // length). A smaller move followed by release does nothing, so a modified click runs no
        // command.
        if (!m_dragging && (mouse->globalPosition().toPoint() - m_dragStart).manhattanLength() >=
                               QApplication::startDragDistance()) {
            m_dragging = true;
            QGuiApplication::setOverrideCursor(Qt::DragMoveCursor);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (watched != m_dragSource)
            break;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The drag state is copied and reset before handling, so the next press starts clean even
        // if the move fails.
        const bool dragged = m_dragging;
        const int index = m_dragIndex;
        m_dragSource = nullptr;
        m_dragIndex = -1;
        if (dragged) {
            m_dragging = false;
            // This pairs with the override cursor set when the drag began; a press released
            // without dragging set none.
            QGuiApplication::restoreOverrideCursor();
            // Moving the button rebuilds the toolbar and deletes the widget this event is for,
            // so the move waits until the event has been handled.
            const QPoint globalPos = mouse->globalPosition().toPoint();
            // Index and position are captured by value because the members were already reset.
            QMetaObject::invokeMethod(
                this, [this, index, globalPos] { emit buttonDragged(index, globalPos); },
                Qt::QueuedConnection);
        }
        return true;
    }
    default:
        break;
    }
    return QToolBar::eventFilter(watched, event);
}

void CustomToolBar::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drags carrying a command id are accepted; the move handler must accept too, or the drop
    // is refused while the pointer travels.
    if (droppedCommand(event->mimeData()))
        event->acceptProposedAction();
}

void CustomToolBar::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedCommand(event->mimeData()))
        event->acceptProposedAction();
}

void CustomToolBar::dropEvent(QDropEvent* event)
{
    const std::optional<int> command = droppedCommand(event->mimeData());
    if (!command)
        return;
    // The drop point picks the slot, and insertCommand rejects unknown ids and moves a command
    // that is already on the bar.
    insertCommand(insertionIndexAt(event->position().toPoint()), *command);
    event->acceptProposedAction();
}
