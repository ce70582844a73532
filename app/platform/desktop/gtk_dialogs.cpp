#include "gtk_dialogs.h"

#include <algorithm>

#include "gtk_onboarding_window.h"

namespace raze::platform::desktop {

struct GtkDialogs::Pending {
  GtkDialogs* owner;
  std::function<void(bool)> answer;
};

GtkDialogs::GtkDialogs(MainLoop& loop) : loop_(loop) {}

GtkDialogs::~GtkDialogs() {
  // Destroying a dialog sends no response, so no answer comes after this.
  for (GtkWidget* dialog : open_) gtk_widget_destroy(dialog);
}

void GtkDialogs::notice(const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", "Mirethal Raze");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Mirethal Raze");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void GtkDialogs::askPairing(const PairingQuestion& question, std::function<void(bool)> answer) {
  ask({question.message, question.details, question.no, question.yes}, std::move(answer));
}

void GtkDialogs::ask(const Question& question, std::function<void(bool)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           question.details.c_str());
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
  gtk_widget_grab_focus(refuse);
  gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GtkDialogs* self = pending->owner;
  auto answer = std::move(pending->answer);
  const bool accepted = response == GTK_RESPONSE_YES;  // closing it any other way refuses
  auto& open = self->open_;
  open.erase(std::remove(open.begin(), open.end(), GTK_WIDGET(dialog)), open.end());
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `pending`
  self->loop_.post([answer = std::move(answer), accepted] { answer(accepted); });
}

void GtkDialogs::showOnboarding(const OnboardingView& view, std::function<void(int)> choose) {
  if (!onboarding_) onboarding_ = std::make_unique<GtkOnboardingWindow>(loop_);
  onboarding_->show(view, std::move(choose));
}

void GtkDialogs::updateOnboarding(const OnboardingView& view) {
  if (onboarding_) onboarding_->update(view);
}

void GtkDialogs::closeOnboarding() {
  if (onboarding_) onboarding_->hide();
}

GtkWidget* GtkDialogs::onboardingWindow() const {
  return onboarding_ ? onboarding_->window() : nullptr;
}

}  // namespace raze::platform::desktop
