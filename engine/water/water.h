// Water services the world lifecycle uses when a map is left.
#pragma once

// Deletes the reflection and refraction textures of every water plane and
// marks every plane free. Main thread only.
void releasereflections();
