// The least of ragdolls: no skeletal draw makes one yet, so there is nothing to step or free.
#include "engine/model/ragdoll.h"

#include "engine/physics/physics.h"

void stepragdoll(dynent *)
{
}

void freeragdoll(dynent *d)
{
    d->ragdoll = nullptr;
}
