#pragma once
// The app's icon (the grown mascot on the tarn colour), drawn at any size,
// and its sunrise frames on the window icon.

#include "app/DockSunrise.hpp"

class QImage;

namespace tarnwick {

QImage appIconImage(int pixels);

// `base` with the sunrise frame at `progress` drawn over it.
QImage sunriseImage(const QImage& base, double progress);

// Plays on the application's window icon, from the icon it has when the play
// starts; the plain icon comes back at the end.
DockSunrise::Ports windowIconSunrisePorts();

}  // namespace tarnwick
