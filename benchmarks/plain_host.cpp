// A plain WebKitGTK host to compare against: one web view with the engine's default
// settings in a mapped window off screen, as small a program as can hold a page.
//
//   viri_plain_host [--no-compositing] <address>
//
// --no-compositing paints the page without accelerated compositing, as the program
// paints its hidden page, so that the two pages' memory can be compared.
//
// Each line on standard input is a script run in the page; its result (as a string)
// is written as one line on standard output. Used by benchmarks/prompt_cpu.py.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <iostream>
#include <string>

namespace {

WebKitWebView* view = nullptr;

void runLine(const std::string& script) {
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          std::cout << "error: " << error->message << std::endl;
          g_error_free(error);
          return;
        }
        char* text = jsc_value_to_string(value);
        std::cout << (text ? text : "") << std::endl;
        g_free(text);
        g_object_unref(value);
      },
      nullptr);
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* line = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  if (status == G_IO_STATUS_EOF) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  if (line) {
    std::string script(line, length);
    g_free(line);
    while (!script.empty() && (script.back() == '\n' || script.back() == '\r')) script.pop_back();
    if (!script.empty()) runLine(script);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool noCompositing = argc == 3 && std::string(argv[1]) == "--no-compositing";
  if (argc != 2 && !noCompositing) {
    std::cerr << "usage: viri_plain_host [--no-compositing] <address>\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(window), -3000, -3000);
  gtk_window_set_default_size(GTK_WINDOW(window), 980, 700);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  if (noCompositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, argv[argc - 1]);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onInput, nullptr);
  gtk_main();
  return 0;
}
