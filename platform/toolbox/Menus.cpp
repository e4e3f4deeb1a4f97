#include "Menus.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "AppRuntime.h"
#include "Cursors.h"
#include "Events.h"
#include "MacRomanQt.h"
#include "ScriptedResponder.h"
#include "Windows.h"

namespace qm::platform {

namespace {

struct MenuItemData {
  std::string text;
  bool separator = false;
  bool enabled = true;
  bool checked = false;
  uint8_t key = 0;
  int16_t submenu = 0;
};

struct MenuData {
  std::string title;
  bool enabled = true;
  std::vector<MenuItemData> items;
};

std::map<int16_t, MenuData> gMenus;
std::vector<int16_t> gBar;
int16_t gHilite = 0;
MenuOpenHandler gOpenHandler = nullptr;
MenuTimerHandler gTimerHandler = nullptr;
int32_t gTimerTicks = 6;
MenuTargetHandler gTargetHandler = nullptr;
bool gLivePopUps = false;
QPointer<QMenu> gOpenPopUp;
// The menus running on the display, innermost last.
std::vector<QPointer<QMenu>> gRunning;

class MenuBarWidget : public QWidget {
 public:
  MenuBarWidget() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Menu bar"));
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  // Closing the menu bar through the window system asks the program to quit.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    RequestQuit();
  }
};

QPointer<MenuBarWidget> gBarWidget;

MenuData* Find(int16_t id) {
  auto it = gMenus.find(id);
  return it == gMenus.end() ? nullptr : &it->second;
}

MenuItemData* FindItem(int16_t id, int16_t item) {
  MenuData* m = Find(id);
  if (m == nullptr || item < 1 || item > int16_t(m->items.size())) return nullptr;
  return &m->items[size_t(item - 1)];
}

MenuItemData MakeItem(std::string_view text) {
  MenuItemData d;
  d.text = std::string(text);
  d.separator = !text.empty() && text[0] == '-';
  d.enabled = !d.separator;
  return d;
}

QFont BarFont() {
  QFont f = QApplication::font();
  f.setPixelSize(std::max(9, MenuBarHeight() * 6 / 11));
  return f;
}

// Title rectangles in the bar, local to the bar (global = local plus the main screen's corner).
std::vector<std::pair<int16_t, Rect>> TitleRects() {
  std::vector<std::pair<int16_t, Rect>> out;
  if (!EnsureRuntime()) return out;
  QFontMetrics fm(BarFont());
  int32_t x = 8;
  for (int16_t id : gBar) {
    const MenuData* m = Find(id);
    if (m == nullptr) continue;
    const int32_t w = fm.horizontalAdvance(QStringFromMacRoman(m->title)) + 16;
    out.emplace_back(id, MakeRect(x, 0, x + w, MenuBarHeight()));
    x += w;
  }
  return out;
}

void MenuBarWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(236, 236, 236));
  p.setPen(QColor(160, 160, 160));
  p.drawLine(0, height() - 1, width(), height() - 1);
  p.setFont(BarFont());
  for (const auto& [id, r] : TitleRects()) {
    const MenuData* m = Find(id);
    const QRect qr(r.left, r.top, r.width(), r.height() - 1);
    if (id == gHilite) p.fillRect(qr, QColor(40, 80, 200));
    p.setPen(id == gHilite ? Qt::white : (m->enabled ? Qt::black : QColor(150, 150, 150)));
    p.drawText(qr, Qt::AlignCenter, QStringFromMacRoman(m->title));
  }
}

void MenuBarWidget::mousePressEvent(QMouseEvent* e) {
  const Rect screen = MainScreenRect();
  Event ev;
  ev.kind = kEventMouseDown;
  ev.when = Ticks();
  ev.where = Point{screen.left + int32_t(e->position().x()), screen.top + int32_t(e->position().y())};
  ev.modifiers = CurrentModifiers() & uint16_t(~kModButtonUp);
  QueueEvent(ev);
}

// Finds an item by its text in the menu or, depth first, in its submenus (separators too
// when asked: the pointer can rest on them).
int32_t FindByText(int16_t id, const std::string& text, int depth = 0, bool separators = false) {
  const MenuData* m = Find(id);
  if (m == nullptr || depth > 8) return 0;
  for (size_t i = 0; i < m->items.size(); ++i)
    if ((separators || !m->items[i].separator) && m->items[i].text == text)
      return MenuResult(id, int16_t(i + 1));
  for (const MenuItemData& it : m->items)
    if (it.submenu != 0)
      if (int32_t r = FindByText(it.submenu, text, depth + 1, separators)) return r;
  return 0;
}

// Can the item be chosen: the item, its menu, and every menu above it enabled.
bool Choosable(int32_t result) {
  const MenuData* m = Find(MenuResultId(result));
  const MenuItemData* it = FindItem(MenuResultId(result), MenuResultItem(result));
  return m != nullptr && it != nullptr && m->enabled && it->enabled && !it->separator && it->submenu == 0;
}

TranscriptEntry MenuEntry(int16_t id) {
  TranscriptEntry e;
  e.kind = PromptKind::Menu;
  if (const MenuData* m = Find(id)) {
    e.title = m->title;
    for (const MenuItemData& it : m->items)
      if (!it.separator) e.buttons.push_back(it.text);
  }
  return e;
}

// The scripted choice in menu `id` (or in the menu the answer names).
int32_t ScriptedChoice(int16_t id) {
  ScriptedAnswer a;
  TranscriptEntry e = MenuEntry(id);
  if (!TakeAnswer(PromptKind::Menu, a)) {
    e.answer = "none";
    RecordPrompt(e);
    return 0;
  }
  e.scripted = true;
  if (!a.menuTitle.empty()) {
    for (const auto& [mid, m] : gMenus)
      if (m.title == a.menuTitle) {
        id = mid;
        e = MenuEntry(id);
        e.scripted = true;
        break;
      }
  }
  int32_t r = FindByText(id, a.itemText, 0, true);
  // The pointer rests on the item named before the button is released: on it, or (the answer
  // not accepted) outside the menu.
  if (r != 0 && gTargetHandler != nullptr) gTargetHandler(MenuResultId(r), MenuResultItem(r));
  if (!a.accept) r = 0;
  if (r != 0 && !Choosable(r)) {
    e.answer = "disabled: " + a.itemText;
    r = 0;
  } else {
    e.answer = r != 0 ? a.itemText : "none";
  }
  RecordPrompt(e);
  return r;
}

void FillQMenu(QMenu* q, int16_t id, int depth) {
  const MenuData* m = Find(id);
  if (m == nullptr || depth > 8) return;
  q->setTitle(QStringFromMacRoman(m->title));
  q->setEnabled(m->enabled);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItemData& it = m->items[i];
    if (it.separator) {
      q->addSeparator();
      continue;
    }
    if (it.submenu != 0 && Find(it.submenu) != nullptr) {
      QMenu* sub = q->addMenu(QStringFromMacRoman(it.text));
      FillQMenu(sub, it.submenu, depth + 1);
      sub->setTitle(QStringFromMacRoman(it.text));  // the parent item's text, not the submenu's
      sub->setEnabled(it.enabled && Find(it.submenu)->enabled);
      continue;
    }
    QString label = QStringFromMacRoman(it.text);
    // The key is shown beside the text only; the program dispatches command keys itself.
    if (it.key != 0) label += QStringLiteral("\tCtrl+") + QChar(char16_t(it.key));
    QAction* a = q->addAction(label);
    a->setEnabled(it.enabled && m->enabled);
    a->setCheckable(it.checked);
    a->setChecked(it.checked);
    a->setData(MenuResult(id, int16_t(i + 1)));
  }
}

// A popup list follows the button that opened it. The toolkit's menus take a release where
// the button went down as a click that leaves them open, and a click into such a menu chooses
// whatever lies under the pointer: when the list had to move to fit the screen that is
// another entry than the current one. Here the release always ends the list, and it chooses
// only an entry the pointer has moved onto: released on the entry it opened with under the
// pointer (without having left it), or outside the list, nothing is chosen.
class ButtonTracker : public QObject {
 public:
  ButtonTracker(QMenu* menu, QPoint start) : menu_(menu), start_(start) {}
  QAction* picked() const { return picked_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != menu_) return false;
    switch (e->type()) {
      case QEvent::MouseMove:
        Note(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        return true;  // the button is held: no other press chooses
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::LeftButton) return true;
        const QPoint global = m->globalPosition().toPoint();
        Note(global);
        QAction* a = menu_->actionAt(menu_->mapFromGlobal(global));
        if (moved_ && a != nullptr && a->isEnabled() && !a->isSeparator() && a->menu() == nullptr)
          picked_ = a;
        menu_->hide();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void Note(QPoint global) {
    if (!started_) {
      startAction_ = menu_->actionAt(menu_->mapFromGlobal(start_));
      started_ = true;
    }
    if (menu_->actionAt(menu_->mapFromGlobal(global)) != startAction_) moved_ = true;
  }

  QMenu* menu_;
  QPoint start_;
  QAction* startAction_ = nullptr;
  QAction* picked_ = nullptr;
  bool started_ = false, moved_ = false;
};

// Where a popup list opens: with its current entry under the pointer where the list fits on
// the screen so. A list too long for that would be moved by the toolkit until another entry
// lay under the pointer, which the press on the button seems to choose but its release, not
// having moved onto it, does not: such a list opens beside the pointer, on the screen, so that
// the pointer rests on no entry, an entry it moves onto is chosen by the release, and a release
// in place chooses nothing. FALSE leaves the list to the toolkit (no room beside the pointer).
bool PlaceBesidePointer(QMenu& menu, QPoint at, QAction* current, QPoint& place) {
  QScreen* screen = QGuiApplication::screenAt(at);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  const QRect room = screen->availableGeometry();
  const QSize size = menu.sizeHint();
  const int above = current != nullptr ? menu.actionGeometry(current).top() : 0;
  const int top = at.y() - above;
  if (top >= room.top() && top + size.height() <= room.bottom() + 1 &&
      at.x() >= room.left() && at.x() + size.width() <= room.right() + 1)
    return false;  // it fits as asked
  constexpr int kGap = 2;
  int left = at.x() + kGap;
  if (left + size.width() > room.right() + 1) left = at.x() - kGap - size.width();
  if (left < room.left()) return false;
  place = QPoint(left, std::clamp(top, room.top(), std::max(room.top(), room.bottom() + 1 -
                                                                          size.height())));
  return true;
}

// Runs a menu on the display with the open/close notification and the timer. A popup list
// (followButton) opens only while the button is down and ends with its release.
int32_t RunQMenu(int16_t id, QPoint at, int16_t currentItem, bool followButton) {
  if (followButton && !PointerButtonDown()) return 0;  // released already: a click, no choice
  QMenu menu;
  FillQMenu(&menu, id, 0);
  QAction* current = nullptr;
  if (currentItem > 0)
    for (QAction* a : menu.actions())
      if (a->data().toInt() == MenuResult(id, currentItem)) current = a;
  QObject::connect(&menu, &QMenu::hovered, [](QAction* a) {
    const int32_t r = a->data().toInt();
    if (gTargetHandler != nullptr && r != 0) gTargetHandler(MenuResultId(r), MenuResultItem(r));
  });
  const Point pointer = PointerLocation();
  ButtonTracker tracker(&menu, QPoint(pointer.h, pointer.v));
  if (followButton) {
    menu.installEventFilter(&tracker);
    gOpenPopUp = &menu;
  }
  if (gOpenHandler) gOpenHandler(true);
  QTimer timer;
  if (gTimerHandler != nullptr) {
    QObject::connect(&timer, &QTimer::timeout, [] { if (gTimerHandler) gTimerHandler(); });
    timer.start(std::max(1, gTimerTicks) * 1000 / 60);
  }
  QPoint beside;
  gRunning.emplace_back(&menu);
  QAction* chosen = followButton && PlaceBesidePointer(menu, at, current, beside)
                        ? menu.exec(beside)
                        : menu.exec(at, current);
  gRunning.pop_back();
  timer.stop();
  gOpenPopUp = nullptr;
  if (tracker.picked() != nullptr) chosen = tracker.picked();
  if (gOpenHandler) gOpenHandler(false);
  return chosen != nullptr ? chosen->data().toInt() : 0;
}

// The open/close notification and one timer call around a scripted choice.
int32_t ScriptedWithHandlers(int16_t id) {
  if (gOpenHandler) gOpenHandler(true);
  if (gTimerHandler) gTimerHandler();
  const int32_t r = ScriptedChoice(id);
  if (gOpenHandler) gOpenHandler(false);
  return r;
}

}  // namespace

bool CreateMenu(int16_t menuId, std::string_view title) {
  if (menuId <= 0 || gMenus.count(menuId) != 0) return false;
  gMenus[menuId].title = std::string(title);
  return true;
}

void DisposeMenu(int16_t menuId) {
  RemoveMenuFromBar(menuId);
  for (auto& [id, m] : gMenus)
    for (MenuItemData& it : m.items)
      if (it.submenu == menuId) it.submenu = 0;
  gMenus.erase(menuId);
}

bool MenuExists(int16_t menuId) { return Find(menuId) != nullptr; }

void SetMenuTitle(int16_t menuId, std::string_view title) {
  if (MenuData* m = Find(menuId)) m->title = std::string(title);
}

std::string MenuTitle(int16_t menuId) {
  const MenuData* m = Find(menuId);
  return m ? m->title : std::string();
}

void AppendMenuItem(int16_t menuId, std::string_view text) {
  if (MenuData* m = Find(menuId)) m->items.push_back(MakeItem(text));
}

void InsertMenuItem(int16_t menuId, int16_t afterItem, std::string_view text) {
  MenuData* m = Find(menuId);
  if (m == nullptr) return;
  const size_t at = size_t(std::clamp<int>(afterItem, 0, int(m->items.size())));
  m->items.insert(m->items.begin() + long(at), MakeItem(text));
}

void DeleteMenuItem(int16_t menuId, int16_t item) {
  MenuData* m = Find(menuId);
  if (m != nullptr && FindItem(menuId, item) != nullptr) m->items.erase(m->items.begin() + (item - 1));
}

int16_t CountMenuItems(int16_t menuId) {
  const MenuData* m = Find(menuId);
  return m ? int16_t(m->items.size()) : 0;
}

void SetMenuItemText(int16_t menuId, int16_t item, std::string_view text) {
  if (MenuItemData* it = FindItem(menuId, item)) it->text = std::string(text);
}

std::string MenuItemText(int16_t menuId, int16_t item) {
  const MenuItemData* it = FindItem(menuId, item);
  return it ? it->text : std::string();
}

bool IsMenuSeparator(int16_t menuId, int16_t item) {
  const MenuItemData* it = FindItem(menuId, item);
  return it != nullptr && it->separator;
}

void EnableMenuItem(int16_t menuId, int16_t item, bool enabled) {
  if (item == 0) {
    if (MenuData* m = Find(menuId)) m->enabled = enabled;
    return;
  }
  if (MenuItemData* it = FindItem(menuId, item)) it->enabled = enabled && !it->separator;
}

bool MenuItemEnabled(int16_t menuId, int16_t item) {
  if (item == 0) {
    const MenuData* m = Find(menuId);
    return m != nullptr && m->enabled;
  }
  const MenuItemData* it = FindItem(menuId, item);
  return it != nullptr && it->enabled;
}

void CheckMenuItem(int16_t menuId, int16_t item, bool checked) {
  if (MenuItemData* it = FindItem(menuId, item)) it->checked = checked;
}

bool MenuItemChecked(int16_t menuId, int16_t item) {
  const MenuItemData* it = FindItem(menuId, item);
  return it != nullptr && it->checked;
}

void SetMenuItemCommandKey(int16_t menuId, int16_t item, uint8_t key) {
  if (MenuItemData* it = FindItem(menuId, item)) it->key = key;
}

uint8_t MenuItemCommandKey(int16_t menuId, int16_t item) {
  const MenuItemData* it = FindItem(menuId, item);
  return it ? it->key : 0;
}

void SetMenuItemSubmenu(int16_t menuId, int16_t item, int16_t submenuId) {
  MenuItemData* it = FindItem(menuId, item);
  if (it == nullptr || submenuId == menuId) return;
  if (submenuId != 0 && Find(submenuId) == nullptr) return;
  it->submenu = submenuId;
}

int16_t MenuItemSubmenu(int16_t menuId, int16_t item) {
  const MenuItemData* it = FindItem(menuId, item);
  return it ? it->submenu : 0;
}

void InsertMenuInBar(int16_t menuId, int16_t beforeId) {
  if (Find(menuId) == nullptr || std::find(gBar.begin(), gBar.end(), menuId) != gBar.end()) return;
  auto at = std::find(gBar.begin(), gBar.end(), beforeId);
  if (beforeId == 0) {
    // New menus go left of a Help menu at the end of the bar.
    at = gBar.end();
    if (!gBar.empty() && MenuTitle(gBar.back()) == "Help") at = gBar.end() - 1;
  }
  gBar.insert(at, menuId);
}

void RemoveMenuFromBar(int16_t menuId) {
  gBar.erase(std::remove(gBar.begin(), gBar.end(), menuId), gBar.end());
  if (gHilite == menuId) gHilite = 0;
}

std::vector<int16_t> MenuBarMenus() { return gBar; }

void ClearMenuBar() {
  gBar.clear();
  gHilite = 0;
}

void DrawMenuBar() {
  if (!EnsureRuntime()) return;
  if (gBarWidget.isNull()) gBarWidget = new MenuBarWidget;
  const Rect s = MainScreenRect();
  gBarWidget->setGeometry(s.left, s.top, s.width(), MenuBarHeight());
  if (!gBarWidget->isVisible()) gBarWidget->show();
  gBarWidget->update();
}

void HiliteMenuTitle(int16_t menuId) {
  gHilite = menuId;
  if (!gBarWidget.isNull()) gBarWidget->update();
}

int16_t HilitedMenuTitle() { return gHilite; }

int16_t MenuTitleAt(Point global) {
  const Rect s = MainScreenRect();
  const Point local{global.h - s.left, global.v - s.top};
  for (const auto& [id, r] : TitleRects())
    if (r.contains(local)) return id;
  return 0;
}

Rect MenuTitleRect(int16_t menuId) {
  const Rect s = MainScreenRect();
  for (const auto& [id, r] : TitleRects())
    if (id == menuId) return r.offset(s.left, s.top);
  return Rect{};
}

bool SystemHelpMenuAvailable() { return false; }
bool SystemMenuCarriesQuit() { return false; }

int32_t TrackMenuBar(Point global) {
  const int16_t id = MenuTitleAt(global);
  if (ScriptedResponsesActive()) {
    if (id != 0) HiliteMenuTitle(id);
    const int32_t r = ScriptedWithHandlers(id);
    if (r == 0) HiliteMenuTitle(0);
    return r;
  }
  if (id == 0 || !EnsureRuntime()) return 0;
  HiliteMenuTitle(id);
  const Rect r = MenuTitleRect(id);
  const int32_t result = RunQMenu(id, QPoint(r.left, r.bottom), 0, false);
  if (result == 0) HiliteMenuTitle(0);
  return result;
}

int32_t MenuForCommandKey(uint8_t key) {
  if (key == 0) return 0;
  auto upper = [](uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; };
  std::vector<int16_t> todo(gBar.begin(), gBar.end());
  for (size_t k = 0; k < todo.size() && k < 64; ++k) {
    const MenuData* m = Find(todo[k]);
    if (m == nullptr) continue;
    for (size_t i = 0; i < m->items.size(); ++i) {
      const MenuItemData& it = m->items[i];
      if (it.submenu != 0) todo.push_back(it.submenu);
      else if (it.key != 0 && upper(it.key) == upper(key)) {
        const int32_t r = MenuResult(todo[k], int16_t(i + 1));
        return Choosable(r) ? r : 0;
      }
    }
  }
  return 0;
}

int32_t TrackPopUpMenu(int16_t menuId, Point global, int16_t currentItem) {
  if (Find(menuId) == nullptr) return 0;
  if (ScriptedResponsesActive() && !gLivePopUps) return ScriptedWithHandlers(menuId);
  if (!EnsureRuntime()) return 0;
  const int32_t r = RunQMenu(menuId, QPoint(global.h, global.v), currentItem, true);
  return Choosable(r) ? r : 0;
}

bool SendMouseToMenuBar(Point local, bool down) {
  DrawMenuBar();
  if (gBarWidget.isNull()) return false;
  const QPointF pos(local.h, local.v);
  const QPointF globalPos = gBarWidget->mapToGlobal(pos);
  QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, pos, globalPos, Qt::LeftButton,
                down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(gBarWidget.data(), &e);
  return true;
}

void RunLivePopUpMenus(bool on) { gLivePopUps = on; }

Rect OpenPopUpMenuRect() {
  if (gOpenPopUp.isNull() || !gOpenPopUp->isVisible()) return Rect{};
  const QRect g = gOpenPopUp->geometry();
  return MakeRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
}

Rect OpenPopUpMenuItemRect(int16_t item) {
  if (gOpenPopUp.isNull() || !gOpenPopUp->isVisible()) return Rect{};
  for (QAction* a : gOpenPopUp->actions()) {
    if (MenuResultItem(a->data().toInt()) != item || a->data().toInt() == 0) continue;
    const QRect r = gOpenPopUp->actionGeometry(a);
    const QPoint g = gOpenPopUp->mapToGlobal(r.topLeft());
    return MakeRect(g.x(), g.y(), g.x() + r.width(), g.y() + r.height());
  }
  return Rect{};
}

bool SendMouseToPopUpMenu(Point global, PointerMotion motion) {
  if (gOpenPopUp.isNull() || !gOpenPopUp->isVisible()) return false;
  QMenu* menu = gOpenPopUp.data();
  const bool down = motion == PointerMotion::Down ||
                    (motion == PointerMotion::Move && PointerButtonDown());
  NotePointer(global, down);
  const QPointF g(global.h, global.v);
  const QPointF local = menu->mapFromGlobal(g);
  const QEvent::Type type = motion == PointerMotion::Move   ? QEvent::MouseMove
                            : motion == PointerMotion::Down ? QEvent::MouseButtonPress
                                                            : QEvent::MouseButtonRelease;
  const Qt::MouseButton button = motion == PointerMotion::Move ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, local, g, button, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(menu, &e);
  return true;
}

void SetMenuOpenHandler(MenuOpenHandler handler) { gOpenHandler = handler; }

void SetMenuTimerHandler(MenuTimerHandler handler, int32_t periodTicks) {
  gTimerHandler = handler;
  gTimerTicks = std::max(1, periodTicks);
}

void SetMenuTargetHandler(MenuTargetHandler handler) { gTargetHandler = handler; }

void CloseOpenMenus() {
  for (const QPointer<QMenu>& m : gRunning)
    if (!m.isNull()) m->close();
}

void ResetMenus() {
  gMenus.clear();
  gBar.clear();
  gHilite = 0;
  gOpenHandler = nullptr;
  gTimerHandler = nullptr;
  gTimerTicks = 6;
  gTargetHandler = nullptr;
  gLivePopUps = false;
  if (!gBarWidget.isNull()) gBarWidget->update();
}

}  // namespace qm::platform
