// Stands where the user acts on the setup library's modal dialogs: each
// dialog that shows runs the next step of the script with its window (void*,
// so that driver-manager units can use it too). Installed for the life of
// the object; a dialog beyond the script is cancelled.
#pragma once

#include <functional>
#include <string>
#include <vector>

class DialogScript {
 public:
  using Step = std::function<void(void* dialog)>;
  explicit DialogScript(std::vector<Step> steps);
  ~DialogScript();
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;
  int Shown() const { return m_shown; }
  // The captions of the dialogs shown, in order.
  const std::vector<std::string>& Captions() const { return m_captions; }

  // What a step does to its dialog's controls.
  static std::string Text(void* dialog, int id);
  static void SetText(void* dialog, int id, const std::string& text);
  static void Press(void* dialog, int id);
  static void Choose(void* dialog, int id, int index);  // a combo box entry, as the user chooses it
  static std::vector<std::string> Entries(void* dialog, int id);
  static bool Exists(void* dialog, int id);
  // A control by number anywhere below the dialog (in its child dialogs
  // too), and what the user does to it there: typing a whole text (the
  // control's parent hears EN_CHANGE) and a click.
  static void* Control(void* dialog, int id);
  static void Type(void* dialog, int id, const std::string& text);
  static void Click(void* dialog, int id);
  static bool Visible(void* dialog, int id);
  static bool Enabled(void* dialog, int id);
  static int Height(void* dialog);
  // Runs what was posted to the windows until nothing is left.
  static void Pump();
  // Runs what was posted (an attempt's end) until done holds or 5 s pass.
  static bool PumpUntil(const std::function<bool()>& done);

 private:
  std::vector<Step> m_steps;
  int m_shown = 0;
  std::vector<std::string> m_captions;
};
