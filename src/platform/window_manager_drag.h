#pragma once
// Hands a window move to the window manager on X11, which moves the borderless window as it moves
// the windows it decorates, maximised ones too. Elsewhere nothing is handed over.
#include <SDL.h>

// Asks the window manager to move the window with the held left button, from where the pointer
// is now; a maximised window is restored first. True once the window manager has the drag: the pointer grab is given up and a release
// of the button is sent to the window, so neither SDL nor the GUI keep holding it. False where
// there is no X11 window or no window manager that takes such drags.
bool hand_drag_to_window_manager(SDL_Window* window);
