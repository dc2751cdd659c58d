#include "platform/gtk_alerts.h"

#include <gtk/gtk.h>

#include <utility>

namespace viri {

namespace {

struct PendingAnswer {
  std::function<void(bool)> answer;
};

}  // namespace

void GtkAlerts::confirm(const std::string& message, const std::string& informative, const std::string& confirmLabel,
                        const std::string& cancelLabel, std::function<void(bool)> answer) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", informative.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), confirmLabel.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), cancelLabel.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // The dialog owns the pending answer; it is freed with the signal handler.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        // The answer is taken before the dialog goes, and runs once: closing the
        // window also ends in a response.
        auto pending = std::exchange(static_cast<PendingAnswer*>(data)->answer, nullptr);
        gtk_widget_destroy(GTK_WIDGET(self));
        if (pending) pending(response == GTK_RESPONSE_ACCEPT);
      }),
      new PendingAnswer{std::move(answer)}, +[](gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); },
      G_CONNECT_DEFAULT);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace viri
