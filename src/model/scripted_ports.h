#pragma once
// Port implementations with scripted answers, for tests and batch use.
#include <deque>
#include <string>
#include <vector>

#include "model/ports.h"

namespace norvane {

// Records every message and answers from a script; when the script is empty
// it gives the default answer (No for questions, Ok otherwise).
class ScriptedMessagePort : public MessagePort {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    MessageIcon icon;
    MessageButtons buttons;
  };

  MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                     MessageButtons buttons) override {
    shown.push_back({text, caption, icon, buttons});
    if (!answers.empty()) {
      MessageAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    switch (buttons) {
      case MessageButtons::YesNo:
      case MessageButtons::YesNoCancel:
        return defaultQuestionAnswer;
      case MessageButtons::OkCancel:
      case MessageButtons::Ok:
        return MessageAnswer::Ok;
    }
    return MessageAnswer::Ok;
  }

  // The texts of every message shown so far.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const Shown& m : shown) t.push_back(m.text);
    return t;
  }

  std::deque<MessageAnswer> answers;
  MessageAnswer defaultQuestionAnswer = MessageAnswer::No;
  std::vector<Shown> shown;
};

class ScriptedFileDialogPort : public FileDialogPort {
 public:
  std::string AskOpenPath(const std::string&, const std::string&) override { return Next(); }
  std::string AskSavePath(const std::string&, const std::string&, const std::string& suggested) override {
    lastSuggestedName = suggested;
    return Next();
  }
  std::deque<std::string> paths;  // "" = the user cancels
  std::string lastSuggestedName;
  int asked = 0;

 private:
  std::string Next() {
    ++asked;
    if (paths.empty()) return {};
    std::string p = paths.front();
    paths.pop_front();
    return p;
  }
};

}  // namespace norvane
