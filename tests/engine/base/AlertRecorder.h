#pragma once

#include "platform/user/PF_MessageBox.h"

#include <mutex>
#include <string>
#include <vector>

// Records the texts of the message boxes shown while it lives and answers
// them with a scripted button (by default each box's default button).
class AlertRecorder
{
public:
    explicit AlertRecorder(platform::BoxButton answer = platform::BoxButton::NONE)
        : responder(
              [this, answer](const platform::MessageBoxRequest& box)
              {
                  std::lock_guard<std::mutex> guard(lock);
                  texts.push_back(box.text);
                  boxes.push_back(box);
                  if (answer != platform::BoxButton::NONE)
                      return answer;
                  return box.buttons.at(box.defaultButton);
              })
    {
    }

    std::vector<std::string> Texts() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }

    std::vector<platform::MessageBoxRequest> Boxes() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return boxes;
    }

private:
    mutable std::mutex lock;
    std::vector<std::string> texts;
    std::vector<platform::MessageBoxRequest> boxes;
    platform::ScopedMessageBoxResponder responder;
};
