// The visibility computation of one view cell, in its least form: a cell that hides nothing.
#include <cstring>

#include "engine/render/pvs.h"

// Until occluders are traced, every cell sees everything: one world node
// whose eight children are leaves with nothing hidden, and no hidden water.
// Equal input gives equal output, so all such cells share one view cell.
void computeviewcellpvs(pvsworker &worker, const int32_t *origin, int size)
{
    worker.occluders.count = 0;
    dynarrayput(worker.occluders, pvsoccluders.buf, pvsoccluders.count);
    for(int k = 0; k < 3; k++)
        worker.cellorigin[k] = origin[k];
    worker.cellsize = size;
    worker.watermask = 0;
    worker.waterbytes = 0;
    worker.output.count = 0;
    dynarraygrow(worker.output, PVSNODESIZE);
    memset(worker.output.buf, 0, PVSNODESIZE);
    worker.output.buf[0] = 0xFF;
    worker.output.count = PVSNODESIZE;
    worker.outputlength = PVSNODESIZE;
}

int pvsworkerthread(void *data)
{
    pvsworker &worker = *(pvsworker *)data;
    pvstask task;
    while(takepvstask(task))
    {
        pvscellcomputer(worker, task.origin, task.size);
        storepvsresult(worker, task.slot);
    }
    return 0;
}
