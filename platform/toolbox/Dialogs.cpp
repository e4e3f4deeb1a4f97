#include "Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "AppRuntime.h"
#include "CaptionFit.h"
#include "Clipboard.h"
#include "Events.h"
#include "MacRoman.h"
#include "MacRomanQt.h"
#include "ModalWork.h"
#include "ScriptedResponder.h"
#include "SysPlatform.h"

namespace qm::platform {

namespace {

std::array<std::string, 4> gParams;
// The first parameter as UTF-8 text while RunAlertUtf8 makes its alert; empty otherwise.
std::string gUtf8Param0;
bool gUtf8ParamSet = false;
std::string gScrap;
// The clipboard's text (UTF-8) that the scrap does not hold, as it holds a character the
// program's text has no form for; empty when the scrap is what a paste gives.
std::string gScrapUncarried;

std::string Substitute(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
      out += gParams[size_t(text[i + 1] - '0')];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Punctuation that ends a clause or a sentence, or closes what a bracket opened.
bool ClosesText(QChar c) {
  return c == u'?' || c == u'!' || c == u'.' || c == u',' || c == u';' || c == u':' ||
         c == u')' || c == u']' || c == u'}';
}

// A message as its static text shows it. Messages break their lines with carriage returns;
// a blank before punctuation that stands alone ("Replace existing \"name\" ?") binds it to
// the word before, so that a wrapped line never begins with it.
QString MessageText(QString shown) {
  shown.replace(QChar(u'\r'), QChar(u'\n'));
  for (qsizetype i = 1; i + 1 < shown.size(); ++i) {
    if (shown[i] != u' ' || shown[i - 1].isSpace()) continue;
    qsizetype end = i + 1;
    while (end < shown.size() && ClosesText(shown[end])) ++end;
    if (end > i + 1 && (end == shown.size() || shown[end].isSpace()))
      shown[i] = QChar(0x00A0);  // no-break space
  }
  return shown;
}

// The lines of a message wrapped at word boundaries to a width in the labels' font, as a
// label with word wrap draws it.
std::vector<QString> WrappedLines(const QString& text, int32_t width) {
  QString shown = MessageText(text);
  shown.replace(QChar(u'\n'), QChar::LineSeparator);
  QTextLayout layout(shown, QApplication::font("QLabel"));
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  std::vector<QString> lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines.push_back(shown.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return lines;
}

struct ItemState {
  DialogItemSpec spec;
  std::string text;
  // What the item shows where it differs from its 8-bit text: a text as the user typed it,
  // with letters the 8-bit text has no form for. Null: the text.
  QString shown;
  int16_t value = 0;
  bool visible = true;
  bool active = true;
  QPointer<QWidget> widget;
};

class DialogWidget;

QString ShownText(const ItemState& it) {
  return it.shown.isNull() ? QStringFromMacRoman(it.text) : it.shown;
}

// A template's text with the parameters put in, the first one as UTF-8 text.
QString SubstituteShown(const std::string& text) {
  QString out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
      const size_t k = size_t(text[i + 1] - '0');
      out += k == 0 ? QString::fromUtf8(gUtf8Param0.data(), qsizetype(gUtf8Param0.size()))
                    : QStringFromMacRoman(gParams[k]);
      ++i;
    } else {
      out += QChar(char16_t(MacRomanToUnicode(static_cast<unsigned char>(text[i]))));
    }
  }
  return out;
}

}  // namespace

struct Dialog::Impl {
  Dialog* self = nullptr;
  int16_t id = 0;
  bool alert = false;
  std::string title;
  std::vector<ItemState> items;
  int16_t defaultItem = 0, cancelItem = 0, endItem = 0;
  int16_t focus = 0;
  int32_t selStart = 0, selEnd = 0;
  bool visible = false;
  QPointer<QDialog> qd;
  int16_t pendingHit = 0;
  DialogFilter filter = nullptr;
  void* context = nullptr;

  ItemState* item(int16_t i) { return (i >= 1 && i <= int16_t(items.size())) ? &items[size_t(i - 1)] : nullptr; }
  const ItemState* item(int16_t i) const {
    return (i >= 1 && i <= int16_t(items.size())) ? &items[size_t(i - 1)] : nullptr;
  }
};

namespace {

bool IsControl(DialogItemKind k) {
  return k == DialogItemKind::Button || k == DialogItemKind::CheckBox || k == DialogItemKind::RadioButton;
}

// Applies a key to the dialog as the filter or the standard rules say; the hit or 0.
int16_t HandleKey(Dialog::Impl& d, Event& ev, bool& consumed) {
  int16_t hit = 0;
  consumed = false;
  if (d.filter != nullptr) {
    consumed = d.filter(*d.self, ev, hit, d.context);
    if (consumed) return hit;
    return 0;
  }
  const uint8_t c = EventCharacter(ev);
  const bool cmd = (ev.modifiers & kModCommand) != 0;
  if ((c == 13 || c == 3) && !cmd && d.defaultItem > 0) {
    consumed = true;
    return d.defaultItem;
  }
  if ((c == 27 || (cmd && c == '.')) && d.cancelItem > 0) {
    consumed = true;
    return d.cancelItem;
  }
  return 0;
}

// A key into the focused edit text of a scripted dialog (what the toolkit would do).
void TypeIntoFocus(Dialog::Impl& d, uint8_t c) {
  ItemState* it = d.item(d.focus);
  if (it == nullptr || it->spec.kind != DialogItemKind::EditText || c == 0) return;
  if ((c == 13 && !it->spec.multiLine) || c == 27 || c == 3) return;
  const int32_t n = int32_t(it->text.size());
  const int32_t a = std::clamp(d.selStart, 0, n), b = std::clamp(d.selEnd, a, n);
  if (c == 8) {
    if (a != b) it->text.erase(size_t(a), size_t(b - a));
    else if (a > 0) it->text.erase(size_t(a - 1), 1);
    d.selStart = d.selEnd = (a != b || a == 0) ? a : a - 1;
    return;
  }
  it->text.replace(size_t(a), size_t(b - a), 1, char(c));
  d.selStart = d.selEnd = a + 1;
}

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(Dialog::Impl* d) : QDialog(nullptr), d_(d) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      // A character the program's text has no form for goes into no text field: the dialog's
      // next step tells why.
      if (NoteUncarriedTyping(k->text().toStdString(), uint32_t(k->modifiers()))) return true;
      Event ev;
      uint8_t vk = 0, ch = 0;
      uint16_t mods = 0;
      if (!MapToolkitKey(k->key(), uint32_t(k->modifiers()), (k->modifiers() & Qt::KeypadModifier) != 0,
                         k->text().toStdString(), vk, ch, mods))
        return false;
      ev.kind = kEventKeyDown;
      ev.message = uintptr_t(ch) | (uintptr_t(vk) << 8);
      ev.modifiers = mods;
      ev.when = Ticks();
      bool consumed = false;
      const int16_t hit = HandleKey(*d_, ev, consumed);
      if (hit > 0) d_->pendingHit = hit;
      return consumed;
    }
    return QDialog::eventFilter(o, e);
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (d_->cancelItem > 0) d_->pendingHit = d_->cancelItem;
  }
  void reject() override {
    if (d_->cancelItem > 0) d_->pendingHit = d_->cancelItem;
  }

 private:
  Dialog::Impl* d_;
};

// A caption wider than its button is set smaller rather than cut ("Save and Exit" in an
// alert's 80-pixel button).
void FitCaption(QPushButton* b, const std::string& caption, int32_t width) {
  QFont font = QApplication::font("QPushButton");
  const double size = FittedCaptionPointSize(caption, width);
  if (size > 0) font.setPointSizeF(size);
  b->setFont(font);
}

// What a paste that inserted this told the user: the clipboard's text where the insertion is
// of it (a paste over a selection keeps what the two share), else the insertion.
std::string PastedText(const std::string& inserted) {
  const std::string clipboard = UncarriedClipboardText();
  return !clipboard.empty() && clipboard.find(inserted) != std::string::npos ? clipboard
                                                                              : inserted;
}

// The toolkit's own pastes into a field (its context menu, the middle button's selection) take
// no text the program's text has no form for: the field gets back what it held, and the
// inserted text is told as a paste that was not made. `get` and `set` read and write the
// field's whole text.
template <typename Edit, typename Get, typename Set>
void TakeBackUncarriedInsertions(Edit* e, Get get, Set set) {
  auto held = std::make_shared<QString>(get(e));
  QObject::connect(e, &Edit::textChanged, e, [e, held, get, set] {
    const QString now = get(e);
    const std::string inserted = UncarriedInsertion(held->toStdString(), now.toStdString());
    if (inserted.empty()) {
      *held = now;
      return;
    }
    const QSignalBlocker quiet(e);
    set(e, *held);
    NoteUncarriedPaste(PastedText(inserted));
  });
}

void BuildWidgets(Dialog::Impl& d) {
  auto* w = new DialogWidget(&d);
  d.qd = w;
  w->setModal(true);
  w->setWindowTitle(QStringFromMacRoman(d.title));
  const DialogTemplate* t = FindDialogTemplate(d.id);
  w->setFixedSize(t->width, t->height);
  for (size_t i = 0; i < d.items.size(); ++i) {
    ItemState& it = d.items[i];
    const int16_t number = int16_t(i + 1);
    const QRect r(it.spec.bounds.left, it.spec.bounds.top, it.spec.bounds.width(), it.spec.bounds.height());
    QWidget* x = nullptr;
    const QString text = ShownText(it);
    switch (it.spec.kind) {
      case DialogItemKind::Button: {
        auto* b = new QPushButton(text, w);
        b->setAutoDefault(false);
        FitCaption(b, it.text, r.width());
        QObject::connect(b, &QPushButton::clicked, [&d, number] { d.pendingHit = number; });
        x = b;
        break;
      }
      case DialogItemKind::CheckBox:
      case DialogItemKind::RadioButton: {
        QAbstractButton* b = it.spec.kind == DialogItemKind::CheckBox ? static_cast<QAbstractButton*>(new QCheckBox(text, w))
                                                                       : new QRadioButton(text, w);
        b->setAutoExclusive(false);
        // The program sets the value when it sees the hit.
        QObject::connect(b, &QAbstractButton::clicked, [&d, b, number](bool on) {
          b->setChecked(!on);
          d.pendingHit = number;
        });
        x = b;
        break;
      }
      case DialogItemKind::StaticText: {
        auto* l = new QLabel(MessageText(text), w);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        x = l;
        break;
      }
      case DialogItemKind::EditText:
        if (it.spec.multiLine) {
          auto* e = new QPlainTextEdit(text, w);
          e->installEventFilter(w);
          TakeBackUncarriedInsertions(
              e, [](QPlainTextEdit* p) { return p->toPlainText(); },
              [](QPlainTextEdit* p, const QString& t) { p->setPlainText(t); });
          x = e;
        } else {
          auto* e = new QLineEdit(text, w);
          e->installEventFilter(w);
          TakeBackUncarriedInsertions(
              e, [](QLineEdit* l) { return l->text(); },
              [](QLineEdit* l, const QString& t) { l->setText(t); });
          x = e;
        }
        break;
      case DialogItemKind::UserItem:
        break;
    }
    if (x != nullptr) {
      x->setGeometry(r);
      it.widget = x;
    }
  }
  w->installEventFilter(w);
}

void SyncWidget(Dialog::Impl& d, int16_t number) {
  ItemState* it = d.item(number);
  if (it == nullptr || it->widget.isNull()) return;
  QWidget* x = it->widget;
  const QString text = ShownText(*it);
  if (auto* b = qobject_cast<QAbstractButton*>(x)) {
    // A new caption is fitted to the button again; an unchanged one keeps its font.
    const bool recaptioned = b->text() != text;
    b->setText(text);
    b->setChecked(it->value != 0);
    if (auto* p = qobject_cast<QPushButton*>(x)) {
      p->setDefault(number == d.defaultItem);
      if (recaptioned) FitCaption(p, it->text, p->width());
    }
  } else if (auto* l = qobject_cast<QLabel*>(x)) {
    l->setText(MessageText(text));
  } else if (auto* e = qobject_cast<QLineEdit*>(x)) {
    if (e->text() != text) e->setText(text);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(x)) {
    if (e->toPlainText() != text) e->setPlainText(text);
  }
  x->setVisible(it->visible);
  x->setEnabled(it->active);
}

// Reads what the user typed into the model.
void PullWidgetText(const Dialog::Impl& d, int16_t number, std::string& out) {
  const ItemState* it = d.item(number);
  if (it == nullptr || it->widget.isNull()) return;
  if (auto* e = qobject_cast<QLineEdit*>(it->widget.data())) out = MacRomanFromQString(e->text());
  else if (auto* e = qobject_cast<QPlainTextEdit*>(it->widget.data())) {
    QString s = e->toPlainText();
    s.replace(QChar('\n'), QChar('\r'));
    out = MacRomanFromQString(s);
  }
}

TranscriptEntry Describe(const Dialog& dlg, const Dialog::Impl& d) {
  TranscriptEntry e;
  e.kind = d.alert ? PromptKind::Alert : PromptKind::Dialog;
  e.templateId = d.id;
  e.title = d.title;
  for (int16_t i = 1; i <= int16_t(d.items.size()); ++i) {
    const ItemState& it = d.items[size_t(i - 1)];
    if (!it.visible) continue;
    switch (it.spec.kind) {
      case DialogItemKind::Button: e.buttons.push_back(dlg.itemText(i)); break;
      case DialogItemKind::CheckBox:
      case DialogItemKind::RadioButton:
        e.texts.push_back((it.value ? "(x) " : "( ) ") + it.text);
        break;
      case DialogItemKind::StaticText:
      case DialogItemKind::EditText:
        if (!dlg.itemText(i).empty()) e.texts.push_back(dlg.itemText(i));
        if (!it.shown.isNull()) e.typed.push_back(it.shown.toStdString());
        break;
      case DialogItemKind::UserItem: break;
    }
  }
  return e;
}

// Letters and the named keys a scripted answer may type.
bool ScriptKey(const std::string& name, uint8_t& c) {
  if (name == "Return") c = 13;
  else if (name == "Enter") c = 3;
  else if (name == "Escape") c = 27;
  else if (name == "Tab") c = 9;
  else if (name == "Backspace") c = 8;
  else if (name.size() == 1) c = uint8_t(name[0]);
  else return false;
  return true;
}

// The item a dialog nobody answers takes: its cancel item, else its default, else item 1.
int16_t UnansweredItem(const Dialog::Impl& d) {
  return d.cancelItem > 0 ? d.cancelItem : (d.defaultItem > 0 ? d.defaultItem : 1);
}

// The item that answers the dialog once the system asked the program to end; 0 while it has
// not asked.
int16_t EndAnswer(const Dialog::Impl& d) {
  if (EndSignalled() == 0) return 0;
  return d.endItem > 0 ? d.endItem : UnansweredItem(d);
}

std::string AnswerText(const Dialog& dlg, int16_t hit) {
  return dlg.itemText(hit).empty() ? "item " + std::to_string(hit) : dlg.itemText(hit);
}

int16_t ScriptedStep(Dialog& dlg, Dialog::Impl& d) {
  for (;;) {
    TranscriptEntry e = Describe(dlg, d);
    ScriptedAnswer a;
    const bool taken = EndAnswer(d) == 0 && TakeAnswer(e.kind, a);
    // A signal that came before, or while the answer was held, answers instead of it.
    if (const int16_t end = EndAnswer(d); end > 0) {
      e.answer = AnswerText(dlg, end) + " (the program is asked to end)";
      RecordPrompt(e);
      return end;
    }
    if (!taken) {
      const int16_t hit = UnansweredItem(d);
      e.answer = AnswerText(dlg, hit);
      RecordPrompt(e);
      return hit;
    }
    e.scripted = true;
    for (const auto& [i, t] : a.texts) dlg.setItemText(i, t);
    for (const auto& [i, v] : a.values) dlg.setItemValue(i, v);
    int16_t hit = 0;
    if (!a.key.empty()) {
      uint8_t c = 0;
      ScriptKey(a.key, c);
      Event ev;
      ev.kind = kEventKeyDown;
      ev.message = c;
      ev.when = Ticks();
      ev.modifiers = a.command ? kModCommand : 0;
      bool consumed = false;
      hit = HandleKey(d, ev, consumed);
      if (!consumed) TypeIntoFocus(d, EventCharacter(ev));
      e.answer = std::string(a.command ? "key Cmd-" : "key ") + a.key;
    } else {
      hit = a.item;
      if (hit == 0)
        for (int16_t i = 1; i <= int16_t(d.items.size()); ++i)
          if (IsControl(d.items[size_t(i - 1)].spec.kind) && d.items[size_t(i - 1)].text == a.button) {
            hit = i;
            break;
          }
      const ItemState* it = d.item(hit);
      if (it == nullptr || !it->visible || !it->active) {
        e.answer = "not clickable: " + (a.button.empty() ? "item " + std::to_string(a.item) : a.button);
        hit = 0;
      } else {
        e.answer = dlg.itemText(hit).empty() ? "item " + std::to_string(hit) : dlg.itemText(hit);
      }
    }
    RecordPrompt(e);
    if (hit > 0) return hit;
  }
}

}  // namespace

void SetDialogParams(const std::string& p0, const std::string& p1, const std::string& p2, const std::string& p3) {
  gParams = {p0, p1, p2, p3};
}

Dialog::Dialog(Impl* impl) : d_(impl) { d_->self = this; }
Dialog::~Dialog() {
  if (!d_->qd.isNull()) delete d_->qd.data();
  delete d_;
}

Dialog* Dialog::create(int16_t templateId) {
  const DialogTemplate* t = FindDialogTemplate(templateId);
  if (t == nullptr) return nullptr;
  auto* impl = new Impl;
  impl->id = templateId;
  impl->alert = t->alert;
  impl->title = Substitute(t->title);
  impl->defaultItem = t->defaultItem;
  impl->cancelItem = t->cancelItem;
  impl->endItem = t->endItem;
  for (const DialogItemSpec& s : t->items) {
    ItemState it;
    it.spec = s;
    it.text = Substitute(s.text);
    if (gUtf8ParamSet && s.text.find("^0") != std::string::npos) it.shown = SubstituteShown(s.text);
    it.visible = s.kind != DialogItemKind::UserItem || true;
    impl->items.push_back(it);
  }
  for (int16_t i = 1; i <= int16_t(impl->items.size()); ++i)
    if (impl->items[size_t(i - 1)].spec.kind == DialogItemKind::EditText) {
      impl->focus = i;
      break;
    }
  auto* d = new Dialog(impl);
  if (!ScriptedResponsesActive() && EnsureRuntime()) {
    BuildWidgets(*impl);
    for (int16_t i = 1; i <= int16_t(impl->items.size()); ++i) SyncWidget(*impl, i);
  }
  return d;
}

void Dialog::destroy(Dialog* d) { delete d; }

int16_t Dialog::templateId() const { return d_->id; }
int16_t Dialog::countItems() const { return int16_t(d_->items.size()); }

DialogItemKind Dialog::itemKind(int16_t item) const {
  const ItemState* it = d_->item(item);
  return it ? it->spec.kind : DialogItemKind::UserItem;
}

Rect Dialog::itemRect(int16_t item) const {
  const ItemState* it = d_->item(item);
  return it ? it->spec.bounds : Rect{};
}

std::vector<std::string> Dialog::itemLines(int16_t item) const {
  const ItemState* it = d_->item(item);
  std::vector<std::string> out;
  if (it == nullptr || it->spec.kind != DialogItemKind::StaticText || !EnsureRuntime()) return out;
  for (QString line : WrappedLines(ShownText(*it), it->spec.bounds.width())) {
    line.replace(QChar(0x00A0), QChar(u' '));
    out.push_back(MacRomanFromQString(line.trimmed()));
  }
  return out;
}

void Dialog::setTitle(std::string_view macRoman) {
  d_->title = std::string(macRoman);
  if (!d_->qd.isNull()) d_->qd->setWindowTitle(QStringFromMacRoman(d_->title));
}

std::string Dialog::title() const { return d_->title; }

void Dialog::setItemText(int16_t item, std::string_view macRoman) {
  ItemState* it = d_->item(item);
  if (it == nullptr) return;
  it->text = std::string(macRoman.substr(0, 255 * 16));
  it->shown = QString();
  if (item == d_->focus) d_->selStart = d_->selEnd = int32_t(it->text.size());
  SyncWidget(*d_, item);
}

std::string Dialog::itemText(int16_t item) const {
  const ItemState* it = d_->item(item);
  if (it == nullptr) return {};
  std::string s = it->text;
  PullWidgetText(*d_, item, s);
  return s;
}

void Dialog::setItemValue(int16_t item, int16_t value) {
  ItemState* it = d_->item(item);
  if (it == nullptr) return;
  it->value = value;
  SyncWidget(*d_, item);
}

int16_t Dialog::itemValue(int16_t item) const {
  const ItemState* it = d_->item(item);
  return it ? it->value : 0;
}

void Dialog::showItem(int16_t item, bool show) {
  if (ItemState* it = d_->item(item)) {
    it->visible = show;
    SyncWidget(*d_, item);
  }
}

bool Dialog::itemVisible(int16_t item) const {
  const ItemState* it = d_->item(item);
  return it != nullptr && it->visible;
}

void Dialog::setItemActive(int16_t item, bool active) {
  if (ItemState* it = d_->item(item)) {
    it->active = active;
    SyncWidget(*d_, item);
  }
}

bool Dialog::itemActive(int16_t item) const {
  const ItemState* it = d_->item(item);
  return it != nullptr && it->active;
}

void Dialog::setDefaultItem(int16_t item) {
  const int16_t old = d_->defaultItem;
  d_->defaultItem = item;
  SyncWidget(*d_, old);
  SyncWidget(*d_, item);
}

void Dialog::setCancelItem(int16_t item) { d_->cancelItem = item; }
int16_t Dialog::defaultItem() const { return d_->defaultItem; }
int16_t Dialog::cancelItem() const { return d_->cancelItem; }
void Dialog::setEndItem(int16_t item) { d_->endItem = item; }
int16_t Dialog::endItem() const { return d_->endItem; }

void Dialog::selectText(int16_t item, int32_t start, int32_t end) {
  ItemState* it = d_->item(item);
  if (it == nullptr || it->spec.kind != DialogItemKind::EditText) return;
  const int32_t n = int32_t(it->text.size());
  d_->focus = item;
  d_->selStart = std::clamp(start, 0, n);
  d_->selEnd = end < 0 ? n : std::clamp(end, d_->selStart, n);
  if (!it->widget.isNull()) {
    it->widget->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(it->widget.data())) e->setSelection(d_->selStart, d_->selEnd - d_->selStart);
    if (auto* e = qobject_cast<QPlainTextEdit*>(it->widget.data())) {
      QTextCursor c = e->textCursor();
      c.setPosition(d_->selStart);
      c.setPosition(d_->selEnd, QTextCursor::KeepAnchor);
      e->setTextCursor(c);
    }
  }
}

int16_t Dialog::focusItem() const { return d_->focus; }

void Dialog::selection(int32_t& start, int32_t& end) const {
  start = d_->selStart;
  end = d_->selEnd;
  const ItemState* it = d_->item(d_->focus);
  if (it == nullptr || it->widget.isNull()) return;
  if (auto* e = qobject_cast<QLineEdit*>(it->widget.data())) {
    if (e->hasSelectedText()) {
      start = int32_t(e->selectionStart());
      end = start + int32_t(e->selectedText().size());
    } else {
      start = end = int32_t(e->cursorPosition());
    }
  }
}

void Dialog::copyText() {
  int32_t a = 0, b = 0;
  selection(a, b);
  const std::string text = itemText(d_->focus);
  if (d_->item(d_->focus) == nullptr || a >= b || size_t(b) > text.size()) return;
  gScrap = text.substr(size_t(a), size_t(b - a));
  gScrapUncarried.clear();
}

void Dialog::cutText() {
  int32_t a = 0, b = 0;
  selection(a, b);
  std::string text = itemText(d_->focus);
  if (d_->item(d_->focus) == nullptr || a >= b || size_t(b) > text.size()) return;
  gScrap = text.substr(size_t(a), size_t(b - a));
  gScrapUncarried.clear();
  text.erase(size_t(a), size_t(b - a));
  setItemText(d_->focus, text);
  selectText(d_->focus, a, a);
}

void Dialog::pasteText() {
  // The clipboard's text the program cannot carry is not pasted (a "?" for each such
  // character would be kept); the dialog's next step tells why.
  if (!gScrapUncarried.empty()) {
    if (d_->item(d_->focus) != nullptr) NoteUncarriedPaste(gScrapUncarried);
    return;
  }
  int32_t a = 0, b = 0;
  selection(a, b);
  std::string text = itemText(d_->focus);
  if (d_->item(d_->focus) == nullptr) return;
  a = std::clamp(a, 0, int32_t(text.size()));
  b = std::clamp(b, a, int32_t(text.size()));
  text.replace(size_t(a), size_t(b - a), gScrap);
  setItemText(d_->focus, text);
  const int32_t at = a + int32_t(gScrap.size());
  selectText(d_->focus, at, at);
}

namespace {

// A message longer than its alert's text area would lose its last lines (often the question
// the buttons answer): the text area grows to the wrapped text, and with it the alert, the
// items below it moving down. Alerts whose message fits keep the template's layout.
// The height of a message wrapped to a text item's width in the labels' font.
int32_t WrappedHeight(const QString& text, int32_t width) {
  const QString shown = MessageText(text);
  const QFontMetrics metrics(QApplication::font("QLabel"));
  return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::AlignLeft | Qt::TextWordWrap, shown)
      .height();
}

// Button texts that the program composes (a protocol's question with its own two answers)
// may be longer than the template's buttons. When a shown button's caption does not fit, the
// buttons of the row are set right to left at the widths their captions need, and the alert
// widens when the row needs more room; a row whose captions fit keeps the template's layout.
// The dialog's width results.
int32_t FitButtonRow(Dialog::Impl& d, const DialogTemplate& t) {
  constexpr int32_t kMargin = 12, kGap = 12;
  constexpr int32_t kWidest = 1000;  // pixels; beyond it the captions are set smaller
  const size_t n = std::min(d.items.size(), t.items.size());
  std::vector<size_t> row;
  bool cut = false;
  for (size_t i = 0; i < n; ++i) {
    const ItemState& it = d.items[i];
    if (it.spec.kind != DialogItemKind::Button || !it.visible) continue;
    row.push_back(i);
    cut = cut || CaptionButtonWidth(it.text) > it.spec.bounds.width();
  }
  if (!cut) return t.width;
  // Right to left, as the template places them.
  std::sort(row.begin(), row.end(), [&](size_t a, size_t b) {
    return d.items[a].spec.bounds.right > d.items[b].spec.bounds.right;
  });
  std::vector<int32_t> widths;
  int32_t total = kMargin;
  for (size_t i : row) {
    widths.push_back(std::max(d.items[i].spec.bounds.width(), CaptionButtonWidth(d.items[i].text)));
    total += widths.back() + kGap;
  }
  const int32_t width = std::clamp(total - kGap + kMargin, t.width, kWidest);
  int32_t right = width - kMargin;
  for (size_t k = 0; k < row.size(); ++k) {
    ItemState& it = d.items[row[k]];
    const int32_t w = std::min(widths[k], std::max(right - kMargin, 1));
    it.spec.bounds.left = right - w;
    it.spec.bounds.right = right;
    right = it.spec.bounds.left - kGap;
    if (auto* b = qobject_cast<QPushButton*>(it.widget.data())) {
      b->setGeometry(it.spec.bounds.left, it.spec.bounds.top, it.spec.bounds.width(),
                     it.spec.bounds.height());
      FitCaption(b, it.text, it.spec.bounds.width());
    }
  }
  return width;
}

void FitMessages(Dialog::Impl& d) {
  constexpr int16_t kChoiceAlertTemplate = 137;  // the three buttons of a choice
  // The number questions of one to four fields: a prompt the caller composes ("segment (0 =
  // use zero seg.)") may need a second line beside its field.
  constexpr int16_t kFirstInputTemplate = 2010, kLastInputTemplate = 2013;
  constexpr int32_t kTallest = 700;  // pixels; a longer message is cut rather than off-screen
  // An alert's message area takes the height its text needs, down to this: a one-line
  // message keeps a little room about it, not an empty area sized for a long one.
  constexpr int32_t kShortest = 32;
  const DialogTemplate* t = FindDialogTemplate(d.id);
  const bool input = d.id >= kFirstInputTemplate && d.id <= kLastInputTemplate;
  const bool message = d.alert || d.id == kChoiceAlertTemplate;
  if (t == nullptr || !(message || input) ||
      qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
    return;
  const size_t n = std::min(d.items.size(), t->items.size());
  std::vector<int32_t> moved(n, 0), grew(n, 0);
  int32_t grown = 0;
  for (size_t i = 0; i < n; ++i) {
    const ItemState& it = d.items[i];
    if (it.spec.kind != DialogItemKind::StaticText || !it.visible) continue;
    // A message line left empty (a large alert given fewer lines than it holds) takes no room.
    if (it.text.empty() && !message) continue;
    const Rect& r = t->items[i].bounds;
    const int32_t needed = it.text.empty() ? 0 : WrappedHeight(ShownText(it), r.width());
    const int32_t wanted = !message        ? std::max(needed, r.height())
                           : it.text.empty() ? 0
                                             : std::max(needed, kShortest);
    const int32_t extra = std::min(wanted - r.height(), kTallest - t->height - grown);
    if (extra == 0) continue;
    grown += extra;
    grew[i] = extra;
    for (size_t k = 0; k < n; ++k)
      if (k != i && t->items[k].bounds.top >= r.bottom) moved[k] += extra;
  }
  for (size_t i = 0; i < n; ++i) {
    ItemState& it = d.items[i];
    Rect b = t->items[i].bounds.offset(0, moved[i]);
    b.bottom += grew[i];
    it.spec.bounds = b;
    if (!it.widget.isNull()) it.widget->setGeometry(b.left, b.top, b.width(), b.height());
  }
  const int32_t width = FitButtonRow(d, *t);
  if (!d.qd.isNull()) d.qd->setFixedSize(width, t->height + grown);
}

}  // namespace

void Dialog::show() {
  d_->visible = true;
  FitMessages(*d_);
  if (!d_->qd.isNull()) {
    d_->qd->show();
    d_->qd->raise();
    d_->qd->activateWindow();
  }
}

void Dialog::hide() {
  d_->visible = false;
  if (!d_->qd.isNull()) d_->qd->hide();
}

bool Dialog::visible() const { return d_->visible; }

namespace {
// What the dialog asks, for those who must wait for its answer: an alert's message (its first
// line), else the dialog's title or its first text.
std::string PromptText(const Dialog& dlg, const Dialog::Impl& d) {
  std::string text;
  if (!d.alert && !d.title.empty()) text = d.title;
  for (int16_t i = 1; i <= int16_t(d.items.size()) && text.empty(); ++i) {
    const ItemState& it = d.items[size_t(i - 1)];
    if (it.visible && it.spec.kind == DialogItemKind::StaticText) text = dlg.itemText(i);
  }
  if (text.empty()) text = d.title;
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
}  // namespace

int16_t Dialog::modalStep(DialogFilter filter, void* context) {
  d_->filter = filter;
  d_->context = context;
  // The program's work goes on while the dialog waits for its answer, as between events.
  const PromptAtScreen prompt(PromptText(*this, *d_));
  if (d_->qd.isNull()) return ScriptedStep(*this, *d_);
  if (!d_->visible) show();
  d_->pendingHit = 0;
  while (d_->pendingHit == 0 && !d_->qd.isNull()) {
    if (const int16_t end = EndAnswer(*d_); end > 0) {
      d_->pendingHit = end;
      break;
    }
    const double wait = ServeModalWork();
    if (d_->pendingHit != 0 || d_->qd.isNull()) break;
    PumpQtFor(
        wait,
        [](void* p) {
          return static_cast<Impl*>(p)->pendingHit != 0 || UncarriedTypingNoted() ||
                 EndSignalled() != 0;
        },
        d_);
    TellUncarriedTyping();
  }
  const int16_t hit = d_->pendingHit;
  d_->pendingHit = 0;
  return hit;
}

std::string DialogTextScrap() { return gScrap; }
void SetDialogTextScrap(std::string_view macRoman) {
  gScrap = std::string(macRoman);
  gScrapUncarried.clear();
}

void SetDialogTextScrapUncarried(std::string_view utf8) {
  gScrap.clear();
  gScrapUncarried = std::string(utf8);
}

std::string UncarriedInsertion(std::string_view before, std::string_view after) {
  const Utf8Reading now = ReadUtf8(after);
  if (!now.wellFormed || now.uncarried == 0) return {};
  // What lies between the text's unchanged start and end, on whole characters.
  size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  while (head > 0 && (static_cast<unsigned char>(after[head]) & 0xC0) == 0x80) --head;
  size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  while (tail > 0 && (static_cast<unsigned char>(after[after.size() - tail]) & 0xC0) == 0x80)
    --tail;
  return std::string(after.substr(head, after.size() - head - tail));
}

namespace {
// Shows the alert made and waits for a hit on one of its buttons; nil shows nothing.
int16_t RunModalAlert(Dialog* d) {
  if (d == nullptr) return 0;
  d->show();
  int16_t hit = 0;
  while (hit <= 0 || d->itemKind(hit) != DialogItemKind::Button) hit = d->modalStep();
  Dialog::destroy(d);
  return hit;
}
}  // namespace

int16_t RunAlert(int16_t templateId, const std::string& p0, const std::string& p1, const std::string& p2,
                 const std::string& p3) {
  SetDialogParams(p0, p1, p2, p3);
  return RunModalAlert(Dialog::create(templateId));
}

void ShowAlertWithoutWaiting(int16_t templateId, const std::string& p0, const std::string& p1,
                             const std::string& p2, const std::string& p3) {
  SetDialogParams(p0, p1, p2, p3);
  Dialog* d = Dialog::create(templateId);
  if (d == nullptr) return;
  Dialog::Impl& impl = d->impl();
  if (impl.qd.isNull()) {
    RecordPrompt(Describe(*d, impl));
    Dialog::destroy(d);
    return;
  }
  impl.qd->setModal(false);
  // The alert goes at its first hit, looked for while the program's loop serves the toolkit.
  auto* watch = new QTimer(impl.qd.data());
  QObject::connect(watch, &QTimer::timeout, [d, watch] {
    if (d->impl().pendingHit <= 0) return;
    watch->stop();
    QTimer::singleShot(0, [d] { Dialog::destroy(d); });
  });
  watch->start(30);
  d->show();
}

int16_t RunAlertUtf8(int16_t templateId, const std::string& utf8Message) {
  gUtf8Param0 = utf8Message;
  gUtf8ParamSet = true;
  SetDialogParams(Utf8ToMacRoman(utf8Message));
  Dialog* d = Dialog::create(templateId);
  gUtf8ParamSet = false;
  gUtf8Param0.clear();
  return RunModalAlert(d);
}

void ReportRefusedStart(const std::string& utf8Message) {
  std::fprintf(stderr, "%s\n", utf8Message.c_str());
  std::fflush(stderr);
  if (DisplayPresent()) (void)RunAlertUtf8(131, utf8Message);
}

void ResetDialogs() {
  gParams = {};
  gScrap.clear();
  gScrapUncarried.clear();
}

}  // namespace qm::platform
