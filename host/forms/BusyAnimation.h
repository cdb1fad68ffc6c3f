#pragma once
// The busy animation around server calls: kind 6 while loading or verifying, kind 1
// while writing. Calls nest; the indicator goes away with the last DeactiveShowAvi.
class QWidget;

// Shows the animation over the main form (null: the host application's main form).
void ActiveShowAvi(QWidget* mainForm, int kind);
void DeactiveShowAvi();

namespace host {

// Shows the animation for as long as it lives, so it is closed on every way out.
class BusyAnimationScope {
public:
    explicit BusyAnimationScope(int kind, QWidget* mainForm = nullptr);
    ~BusyAnimationScope();
    BusyAnimationScope(const BusyAnimationScope&) = delete;
    BusyAnimationScope& operator=(const BusyAnimationScope&) = delete;
};

// The real indicator window while it is shown by the real dialog service, else null.
QWidget* currentBusyIndicator();

} // namespace host
