/*
 * Turns an OnboardingView into a GTK window whose outer frame lives as long as the object, while
 * its contents are torn down and built again for each new view. Buttons, the login switch and the
 * pop-up menus report the user's choice as one integer: a signal handler posts to the main loop,
 * and the posted function locks a weak pointer to choose_ and calls it. show() installs that
 * function, so widgets built by an update() before the first show() choose nothing. Step rows
 * report their index; the other choices use the constants in Dialogs.
 */
#include "gtk_onboarding_window.h"

#include "gtk_menu.h"
#include "gtk_start.h"
#include "gtk_style.h"

namespace raze::platform::desktop {
namespace {

constexpr const char* kStyle =
    ".raze-step { background-color: alpha(@theme_fg_color, 0.06); border-radius: 12px;"
    "  padding: 14px; }"
    ".raze-allowed { color: #26a269; }";

// The names are looked up in the icon theme. The return after the switch serves only a value
// outside the enumeration.
const char* stepIcon(OnboardingStep::Icon icon) {
  switch (icon) {
    case OnboardingStep::Icon::Screen:
      return "video-display-symbolic";
    case OnboardingStep::Icon::Input:
      return "input-keyboard-symbolic";
    case OnboardingStep::Icon::Network:
      return "network-wireless-symbolic";
  }
  return "dialog-question-symbolic";
}

// A wrapping label still asks for the width of its unwrapped text, so the cap of 48 characters is
// what makes a long detail break into lines instead of widening the window.
GtkWidget* label(const std::string& text, bool dim, bool wrap = false) {
  GtkWidget* l = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  if (wrap) {
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 48);
  }
  if (dim) gtk_style_context_add_class(gtk_widget_get_style_context(l), "dim-label");
  return l;
}

// The format is the code's own markup with a single %s. The text is escaped on the way in, so an
// ampersand or angle bracket in a title is shown as typed and cannot break the markup.
GtkWidget* markup(const char* format, const std::string& text) {
  GtkWidget* l = gtk_label_new(nullptr);
  gchar* m = g_markup_printf_escaped(format, text.c_str());
  gtk_label_set_markup(GTK_LABEL(l), m);
  g_free(m);
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

// The pixel size overrides the size class given to the constructor, which is why 16, 24 and 56
// pixel icons can all pass through here.
GtkWidget* icon(const char* name, int pixels) {
  GtkWidget* image = gtk_image_new_from_icon_name(name, GTK_ICON_SIZE_DIALOG);
  gtk_image_set_pixel_size(GTK_IMAGE(image), pixels);
  return image;
}

}  // namespace

// What a signal handler needs to report a choice. Each connection owns its own Click and frees it
// when the closure goes, so it lasts no longer than the widget. The function is held weakly: a
// widget must not keep it alive past the next show() or the destructor.
struct GtkOnboardingWindow::Click {
  MainLoop* loop;
  std::weak_ptr<std::function<void(int)>> choose;
  int choice;
};

GtkOnboardingWindow::GtkOnboardingWindow(MainLoop& loop)
    : loop_(loop), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  addStyleOnce(kStyle);
  // GTK owns a toplevel itself and lets go of it on destroy. This extra reference keeps window_ a
  // valid pointer until the destructor gives it back.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), "Mirethal Raze");
  gtk_window_set_role(GTK_WINDOW(window_), "onboarding");
  gtk_window_set_icon_name(GTK_WINDOW(window_), kAppIcon);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // The close box hides it; it is made once and shown again from the menu.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
}

GtkOnboardingWindow::~GtkOnboardingWindow() {
  // Both functions go before the widgets, so whatever is still queued in the loop, or set off by
  // the teardown, finds an expired pointer and does nothing.
  choose_.reset();
  menuChoice_.reset();
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void GtkOnboardingWindow::show(const OnboardingView& view, std::function<void(int)> choose) {
  // A fresh function for each show(): clicks still queued from the previous one hold a weak
  // pointer to the old function and are dropped.
  choose_ = std::make_shared<std::function<void(int)>>(std::move(choose));
  // The pop-up menus' items choose through the same function, later (they may rebuild it).
  menuChoice_ = std::make_shared<MenuChoice>(
      [this, choose = std::weak_ptr<std::function<void(int)>>(choose_)](int action) {
        // The offset keeps menu actions apart from step indexes. Action 3 arrives as
        // kOnboardingAction + 3, the same number a plain action button sends for it.
        loop_.post([choose, action] {
          if (auto c = choose.lock(); c && *c) (*c)(Dialogs::kOnboardingAction + action);
        });
      });
  view_ = view;
  // Needed even for an unchanged view, because the existing buttons still point to the function of
  // the previous show().
  rebuild();
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkOnboardingWindow::update(const OnboardingView& view) {
  // An equal view leaves the widgets alone, so keyboard focus and an open pop-up menu are not lost
  // to a needless rebuild.
  if (view == view_) return;
  view_ = view;
  rebuild();
}

void GtkOnboardingWindow::hide() { gtk_widget_hide(window_); }

GtkWidget* GtkOnboardingWindow::button(const std::string& text, int choice) {
  GtkWidget* b = gtk_button_new_with_label(text.c_str());
  g_signal_connect_data(
      b, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* click = static_cast<Click*>(data);
        // Later: the choice may rebuild this window, button included.
        click->loop->post([choose = click->choose, choice = click->choice] {
          // The locked pointer holds the function for the length of the call, even if the call
          // leads to show(), which replaces choose_.
          if (auto c = choose.lock(); c && *c) (*c)(choice);
        });
      }),
      new Click{&loop_, choose_, choice},
      [](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags{});
  return b;
}

// `index` is the step's place in view_.steps and is what its button reports, so the receiver must
// count the steps in the same order. A granted step has no button and reports nothing.
GtkWidget* GtkOnboardingWindow::stepRow(const OnboardingStep& step, int index) {
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_style_context_add_class(gtk_widget_get_style_context(row), "raze-step");
  GtkWidget* symbol = icon(stepIcon(step.icon), 24);
  // A 24 pixel icon in a slot at least 34 wide, so that the texts of all rows start at the same
  // place.
  gtk_widget_set_size_request(symbol, 34, -1);
  gtk_box_pack_start(GTK_BOX(row), symbol, FALSE, FALSE, 0);
  GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  gtk_box_pack_start(GTK_BOX(texts), markup("<b>%s</b>", step.title), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(texts), label(step.detail, true, true), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
  GtkWidget* end;
  if (step.granted) {
    end = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_style_context_add_class(gtk_widget_get_style_context(end), "raze-allowed");
    gtk_box_pack_start(GTK_BOX(end), icon("emblem-ok-symbolic", 16), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(end), label(view_.allowed, false), FALSE, FALSE, 0);
  } else {
    end = button(view_.allow, index);
  }
  gtk_widget_set_valign(end, GTK_ALIGN_CENTER);
  gtk_box_pack_end(GTK_BOX(row), end, FALSE, FALSE, 0);
  return row;
}

void GtkOnboardingWindow::rebuild() {
  // The window can hold only one child, so the old contents must go before the new are added
  // below. Destroying them also frees the Click of every button in them.
  if (content_ != nullptr) gtk_widget_destroy(content_);
  content_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 22);
  gtk_container_set_border_width(GTK_CONTAINER(content_), 28);
  gtk_widget_set_size_request(content_, 560, -1);

  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
  gtk_box_pack_start(GTK_BOX(header), icon(kAppIcon, 56), FALSE, FALSE, 0);
  GtkWidget* titles = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_set_valign(titles, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(titles),
                     markup("<span size='x-large' weight='600'>%s</span>", view_.title), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(titles), label(view_.subtitle, true), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(header), titles, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(content_), header, FALSE, FALSE, 0);

  GtkWidget* steps = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  for (size_t i = 0; i < view_.steps.size(); ++i) {
    gtk_box_pack_start(GTK_BOX(steps), stepRow(view_.steps[i], static_cast<int>(i)), FALSE, FALSE,
                       0);
  }
  gtk_box_pack_start(GTK_BOX(content_), steps, FALSE, FALSE, 0);

  if (!view_.login.empty()) {
    GtkWidget* login = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
    gtk_widget_set_name(login, "login-line");
    gtk_box_pack_start(GTK_BOX(login), label(view_.login, true, true), TRUE, TRUE, 0);
    GtkWidget* toggle = gtk_switch_new();
    // An empty login text leaves out the whole line, switch included.
    gtk_switch_set_active(GTK_SWITCH(toggle), view_.loginOn);
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    // Connected after the state was set: only the user's flips count.
    g_signal_connect_data(
        toggle, "notify::active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
          // The choice says only that the switch was flipped, not to which side.
          auto* click = static_cast<Click*>(data);
          click->loop->post([choose = click->choose, choice = click->choice] {
            if (auto c = choose.lock(); c && *c) (*c)(choice);
          });
        }),
        new Click{&loop_, choose_, Dialogs::kOnboardingLogin},
        [](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags{});
    gtk_box_pack_end(GTK_BOX(login), toggle, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(content_), login, FALSE, FALSE, 0);
  }

  if (!view_.actions.empty()) {
    // No panel shows the menu: what it offers, as buttons.
    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_name(actions, "menu-actions");
    for (const auto& entry : view_.actions) {
      if (entry.kind == MenuEntry::Kind::Submenu) {
        GtkWidget* popup = gtk_menu_new();
        // The menu is new and empty, so fillMenu makes every item. The items hold menuChoice_
        // weakly, as the buttons do choose_.
        fillMenu(GTK_MENU_SHELL(popup), entry.submenu, menuChoice_);
        GtkWidget* b = gtk_menu_button_new();
        gtk_button_set_label(GTK_BUTTON(b), (entry.title + " ▾").c_str());
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(b), popup);
        gtk_box_pack_start(GTK_BOX(actions), b, FALSE, FALSE, 0);
      } else if (entry.kind != MenuEntry::Kind::Separator) {
        std::string title = entry.title;
        // A plain button has no check state, so a tick in front of the title stands for it; an
        // unchecked entry shows its title alone.
        if (entry.kind == MenuEntry::Kind::Check && entry.checked) title = "✓ " + title;
        GtkWidget* b = button(title, Dialogs::kOnboardingAction + entry.action);
        // Action 0 means there is nothing to choose, so such an entry is shown but cannot be
        // pressed.
        gtk_widget_set_sensitive(b, entry.enabled && entry.action != 0);
        gtk_box_pack_start(GTK_BOX(actions), b, FALSE, FALSE, 0);
      }
    }
    gtk_box_pack_start(GTK_BOX(content_), actions, FALSE, FALSE, 0);
  }

  GtkWidget* footer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_pack_start(GTK_BOX(footer), icon("input-gaming-symbolic", 16), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(footer), label(view_.footer, true), FALSE, FALSE, 0);
  // The button only reports kOnboardingDone; hiding the window is left to whoever receives it.
  GtkWidget* done = button(view_.done, Dialogs::kOnboardingDone);
  gtk_style_context_add_class(gtk_widget_get_style_context(done), "suggested-action");
  // GTK accepts a widget as the window's default only if this was set first.
  gtk_widget_set_can_default(done, TRUE);
  gtk_box_pack_end(GTK_BOX(footer), done, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content_), footer, FALSE, FALSE, 0);

  gtk_container_add(GTK_CONTAINER(window_), content_);
  gtk_window_set_default(GTK_WINDOW(window_), done);  // Return
  // New widgets start hidden. In a visible window they are shown here; otherwise they wait for
  // show(), so update() never brings a hidden window up.
  if (gtk_widget_get_visible(window_)) gtk_widget_show_all(content_);
}

}  // namespace raze::platform::desktop
