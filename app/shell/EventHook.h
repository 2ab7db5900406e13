// An event filter that hands the events of the objects it watches to a function of the
// window; the function's result says whether the event was used up.
#pragma once

#include <QObject>
#include <functional>
#include <utility>

namespace burnix {

class EventHook : public QObject {
 public:
  EventHook(QObject* parent, std::function<bool(QObject*, QEvent*)> hook)
      : QObject(parent), hook_(std::move(hook)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return hook_(watched, event); }

 private:
  std::function<bool(QObject*, QEvent*)> hook_;
};

}  // namespace burnix
