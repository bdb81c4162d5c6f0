#ifndef MANAGERFUZZING_H
#define MANAGERFUZZING_H

class guiSystemDisplay;

// What the manager's fuzz targets share: the application they run in (off
// screen, the product's identity, the toolkit's palette) and the user who
// answers every modal box at once.
namespace ManagerFuzzing {

// Makes the application; call once, from LLVMFuzzerInitialize.
void Initialize(int* pArgc, char*** pArgv);

// Modal boxes answered with their first button (Yes, OK, a password typed)
// when true, else cancelled.
void SetAnswerYes(bool bYes);

// Lets the window handle what waits: held messages, posted questions,
// timers due at once. Bounded, as a handler may keep posting work.
void Settle(guiSystemDisplay& rWindow);

} // namespace ManagerFuzzing

#endif
