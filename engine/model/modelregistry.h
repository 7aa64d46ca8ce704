// The six format factories the model registry tries, in its order.
#pragma once

class model;

// Each makes a new, unloaded model of its format keeping a copy of the
// name; null when the format cannot be read at all in this build. The
// model's load then reads the files.
model *newmd2model(const char *name);
model *newmd3model(const char *name);
model *newmd5model(const char *name);
model *newobjmodel(const char *name);
model *newsmdmodel(const char *name);
model *newiqmmodel(const char *name);
