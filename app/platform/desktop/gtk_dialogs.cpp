/*
 * Shows notices and yes/no questions as GTK message dialogs and passes the onboarding calls on to
 * a single window. A notice blocks its caller in a nested loop until it is closed. A question
 * returns at once: its dialog is listed in `open_`, and its response handler takes it off the
 * list, destroys it and posts the answer to the main loop. Showing anything must happen on the
 * main thread.
 */
#include "gtk_dialogs.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>

#include "gtk_onboarding_window.h"

namespace raze::platform::desktop {

// What a question's response handler needs. The signal connection owns it and deletes it when the
// dialog goes, answered or not.
struct GtkDialogs::Pending {
  GtkDialogs* owner;
  std::function<void(bool)> answer;
};

GtkDialogs::GtkDialogs(MainLoop& loop) : loop_(loop) {}

// Defined here because destroying `onboarding_` needs the complete GtkOnboardingWindow, which the
// header only declares.
GtkDialogs::~GtkDialogs() {
  // Destroying a dialog sends no response, so no answer comes after this.
  for (GtkWidget* dialog : open_) gtk_widget_destroy(dialog);
}

void GtkDialogs::notice(const std::string& text) {
  RAZE_ASSERT_MAIN_THREAD(loop_);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", "Mirethal Raze");
  // The text is passed as an argument to "%s", so a percent sign in it is shown as it is.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Mirethal Raze");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // The dialog's own loop would hold the program past SIGTERM or Ctrl-C: either closes it (the
  // main loop's handlers run as well and end the program).
  const auto close = +[](gpointer shown) -> gboolean {
    gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CLOSE);
    // Staying attached keeps both ids valid for the g_source_remove calls below, whichever way the
    // dialog was closed.
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, close, dialog);
  const guint interrupt = g_unix_signal_add(SIGINT, close, dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  // Both sources hold the bare dialog pointer, so they go before the dialog does.
  g_source_remove(term);
  g_source_remove(interrupt);
  gtk_widget_destroy(dialog);
}

void GtkDialogs::askPairing(const PairingQuestion& question, std::function<void(bool)> answer) {
  // cppcheck-suppress leakReturnValNotUsed ; GtkDialogs::open, which cppcheck takes for open(2)
  open({question.message, question.details, question.no, question.yes}, question.name,
       std::move(answer));
}

void GtkDialogs::ask(const Question& question, std::function<void(bool)> answer) {
  open(question, std::nullopt, std::move(answer));
}

void GtkDialogs::open(const Question& question, const std::optional<std::string>& name,
                      std::function<void(bool)> answer) {
  RAZE_ASSERT_MAIN_THREAD(loop_);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           question.details.c_str());
  if (name) {
    // The headset chose its name: alone on one line, cut with an ellipsis, never markup, so
    // that it cannot pass for the dialog's own lines.
    GtkWidget* label = gtk_label_new(name->c_str());
    gtk_widget_set_name(label, "headset-name");
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    // The message is child 0 and the details child 1; the label was packed as child 2, and moving
    // it to 1 pushes the details down.
    gtk_box_reorder_child(GTK_BOX(area), label, 1);  // after the question, before the code
  }
  gtk_window_set_title(GTK_WINDOW(dialog), "Mirethal Raze");
  GtkWidget* refuse =
      gtk_dialog_add_button(GTK_DIALOG(dialog), question.refuse.c_str(), GTK_RESPONSE_NO);
  gtk_dialog_add_button(GTK_DIALOG(dialog), question.accept.c_str(), GTK_RESPONSE_YES);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(&GtkDialogs::onResponse), new Pending{this, std::move(answer)},
      [](gpointer pending, GClosure*) { delete static_cast<Pending*>(pending); }, GConnectFlags{});
  open_.push_back(dialog);
  gtk_widget_show_all(dialog);
  // Return activates a focused button before the default one, so the refusing button gets the
  // focus as well.
  gtk_widget_grab_focus(refuse);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GtkDialogs* self = pending->owner;
  // Taken out before the dialog is destroyed, since `pending` must not be used after that.
  auto answer = std::move(pending->answer);
  const bool accepted = response == GTK_RESPONSE_YES;  // closing it any other way refuses
  auto& open = self->open_;
  // Off the list first, so the destructor cannot destroy this dialog a second time.
  open.erase(std::remove(open.begin(), open.end(), GTK_WIDGET(dialog)), open.end());
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
  // Posted rather than called, so the answer runs outside GTK's signal emission, with the dialog
  // already gone, and may open another one.
  self->loop_.post([answer = std::move(answer), accepted] { answer(accepted); });
}

void GtkDialogs::showOnboarding(const OnboardingView& view, std::function<void(int)> choose) {
  RAZE_ASSERT_MAIN_THREAD(loop_);
  // Made once and reused: closing only hides the window, so a later show gets the same one with a
  // new view and callback.
  if (!onboarding_) onboarding_ = std::make_unique<GtkOnboardingWindow>(loop_);
  onboarding_->show(view, std::move(choose));
}

void GtkDialogs::updateOnboarding(const OnboardingView& view) {
  // Before the first show there is no window, and the update is dropped.
  if (onboarding_) onboarding_->update(view);
}

void GtkDialogs::closeOnboarding() {
  if (onboarding_) onboarding_->hide();
}

GtkWidget* GtkDialogs::onboardingWindow() const {
  return onboarding_ ? onboarding_->window() : nullptr;
}

}  // namespace raze::platform::desktop
