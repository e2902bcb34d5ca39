#include "desktop/desktop.h"

#include "platform/library.h"
#include "platform/process.h"

#include <cstdlib>

namespace NVelmora {
namespace {

// GTK's own values (gtkmessagedialog.h, gtkenums.h), declared here since no toolkit header is
// included anywhere.
constexpr int MessageError = 3;
constexpr int ButtonsClose = 2;

struct TDialogToolkit {
  int (*InitCheck)(int*, char***) = nullptr;
  void* (*MessageDialogNew)(void*, int, int, int, const char*, ...) = nullptr;
  void (*MessageDialogFormatSecondaryText)(void*, const char*, ...) = nullptr;
  void (*WindowSetTitle)(void*, const char*) = nullptr;
  int (*DialogRun)(void*) = nullptr;
  void (*WidgetDestroy)(void*) = nullptr;
  int (*EventsPending)() = nullptr;
  int (*MainIterationDo)(int) = nullptr;
};

bool ShowGtkDialog(const std::string& Title, const std::string& Headline, const std::string& Report) {
  void* Gtk = LoadLibrary("libgtk-3.so.0");
  TDialogToolkit Tk;
  if (Gtk == nullptr || !Lookup(Gtk, "gtk_init_check", Tk.InitCheck) ||
      !Lookup(Gtk, "gtk_message_dialog_new", Tk.MessageDialogNew) ||
      !Lookup(Gtk, "gtk_message_dialog_format_secondary_text", Tk.MessageDialogFormatSecondaryText) ||
      !Lookup(Gtk, "gtk_window_set_title", Tk.WindowSetTitle) || !Lookup(Gtk, "gtk_dialog_run", Tk.DialogRun) ||
      !Lookup(Gtk, "gtk_widget_destroy", Tk.WidgetDestroy) || !Lookup(Gtk, "gtk_events_pending", Tk.EventsPending) ||
      !Lookup(Gtk, "gtk_main_iteration_do", Tk.MainIterationDo)) {
    return false;
  }
  if (Tk.InitCheck(nullptr, nullptr) == 0) {
    return false;
  }
  void* Dialog = Tk.MessageDialogNew(nullptr, 0, MessageError, ButtonsClose, "%s", Headline.c_str());
  if (Dialog == nullptr) {
    return false;
  }
  Tk.MessageDialogFormatSecondaryText(Dialog, "%s", Report.c_str());
  Tk.WindowSetTitle(Dialog, Title.c_str());
  Tk.DialogRun(Dialog);
  Tk.WidgetDestroy(Dialog);
  // The window is gone from the screen only once the toolkit has handled its destruction.
  while (Tk.EventsPending() != 0) {
    Tk.MainIterationDo(0);
  }
  return true;
}

} // namespace

bool ShowStartFailure(const std::string& Title, const std::string& Report) {
  const std::string Headline = Title + " could not start";
  if (ShowGtkDialog(Title, Headline, Report)) {
    return true;
  }
  const std::string Notify = FindProgram("notify-send");
  if (Notify.empty()) {
    return false;
  }
  try {
    TChildProcess Child(Notify, {"--app-name=" + Title, "--urgency=critical", Headline, Report});
    return Child.Wait() == 0;
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace NVelmora
