// Water services: what the world lifecycle uses when a map is left, and the reflection view flag.
#pragma once

// Deletes the reflection and refraction textures of every water plane and
// marks every plane free. Main thread only.
void releasereflections();

// True only while a water reflection view is drawn; the player's own body
// is drawn then.
extern bool reflecting;
