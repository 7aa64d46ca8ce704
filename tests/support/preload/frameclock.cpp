// A clock of frames for the client program run by a test: preloaded into the child, it makes SDL's ticks advance by a fixed step per swapped frame, so what the program does in game time and real time follows its frames, not the machine's load.
//
// KELVORANDIX_FRAMECLOCK=<ms> turns it on (clientrun's `frameclock`): every
// SDL_GL_SwapBuffers adds <ms> to the ticks, an SDL_Delay of the main thread
// adds its own length, and an SDL_Delay of any other thread (SDL's audio
// and timer threads) waits until the ticks passed it. The ticks never run
// ahead of the wall clock: a swap that would put them ahead waits, so the
// program is no busier than at its real pace. Nor do they run ahead of
// those threads: a swap first waits until each of them waits again for a
// time still to come, so the audio thread mixes just as much as the ticks
// ask for however slowly it runs. SDL's shut-down of audio, timers or
// everything lets waiting threads go at their real pace, since it waits for
// them to end.
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t advanced = PTHREAD_COND_INITIALIZER;
pthread_cond_t parked = PTHREAD_COND_INITIALIZER; // a thread began to wait
uint32_t ticks = 0;     // the clock, ms
bool released = false;  // SDL is shutting a thread-owning part down
int64_t startreal = -1; // wall clock (ms) at the first tick read
int stepms = -1;        // ms per frame; 0 when off

// The threads other than the main one that wait on the ticks, while they
// live: each either waits for a time (`until`) or runs.
struct waiter
{
    bool waiting = false;
    uint32_t until = 0;
    waiter *next = nullptr;
};
waiter *waiters = nullptr;

// Whether every such thread waits for a time still to come; under the lock.
bool allparked()
{
    for(const waiter *w = waiters; w; w = w->next)
        if(!w->waiting || int32_t(w->until - ticks) <= 0)
            return false;
    return true;
}

// A thread's entry in the list, from its first wait to its end.
struct waiterentry
{
    waiter self;
    bool listed = false;
    waiter &enter()
    {
        if(!listed)
        {
            self.next = waiters;
            waiters = &self;
            listed = true;
        }
        return self;
    }
    ~waiterentry()
    {
        if(!listed)
            return;
        pthread_mutex_lock(&lock);
        for(waiter **w = &waiters; *w; w = &(*w)->next)
            if(*w == &self)
            {
                *w = self.next;
                break;
            }
        pthread_cond_broadcast(&parked);
        pthread_mutex_unlock(&lock);
    }
};

int64_t wallms()
{
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool on()
{
    if(stepms < 0)
    {
        const char *step = getenv("KELVORANDIX_FRAMECLOCK");
        stepms = step ? atoi(step) : 0;
        if(stepms < 0)
            stepms = 0;
    }
    return stepms > 0;
}

bool mainthread()
{
    return syscall(SYS_gettid) == getpid();
}

template<class F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void advance(uint32_t ms)
{
    pthread_mutex_lock(&lock);
    ticks += ms;
    pthread_cond_broadcast(&advanced);
    pthread_mutex_unlock(&lock);
}

// Before the main thread moves the ticks on: the threads that wait on them
// have caught up with them.
void catchup()
{
    pthread_mutex_lock(&lock);
    while(!released && !allparked())
        pthread_cond_wait(&parked, &lock);
    pthread_mutex_unlock(&lock);
}

void release(bool on)
{
    pthread_mutex_lock(&lock);
    released = on;
    pthread_cond_broadcast(&advanced);
    pthread_cond_broadcast(&parked);
    pthread_mutex_unlock(&lock);
}

} // namespace

extern "C" {

uint32_t SDL_GetTicks(void)
{
    static auto next = real<uint32_t (*)(void)>("SDL_GetTicks");
    if(!on())
        return next();
    pthread_mutex_lock(&lock);
    if(startreal < 0)
        startreal = wallms();
    const uint32_t now = ticks;
    pthread_mutex_unlock(&lock);
    return now;
}

void SDL_Delay(uint32_t ms)
{
    static auto next = real<void (*)(uint32_t)>("SDL_Delay");
    if(!on())
    {
        next(ms);
        return;
    }
    if(mainthread())
    {
        catchup();
        advance(ms);
        return;
    }
    // a thread that waits again right after its last wait (SDL's audio
    // thread, buffer after buffer) keeps its schedule rather than losing
    // the part of a frame step it overslept each time
    static thread_local uint32_t lastuntil = 0;
    static thread_local bool scheduled = false;
    static thread_local waiterentry entry;
    pthread_mutex_lock(&lock);
    const uint32_t until = scheduled && int32_t(ticks - lastuntil) <= int32_t(ms) ? lastuntil + ms : ticks + ms;
    lastuntil = until;
    scheduled = true;
    waiter &self = entry.enter();
    self.until = until;
    self.waiting = true;
    pthread_cond_broadcast(&parked);
    while(!released && int32_t(ticks - until) < 0)
        pthread_cond_wait(&advanced, &lock);
    self.waiting = false;
    const bool letgo = released;
    pthread_mutex_unlock(&lock);
    // while shutting down, threads keep their real pace
    if(letgo)
        next(ms);
}

void SDL_GL_SwapBuffers(void)
{
    static auto next = real<void (*)(void)>("SDL_GL_SwapBuffers");
    next();
    if(!on())
        return;
    pthread_mutex_lock(&lock);
    if(startreal < 0)
        startreal = wallms();
    const int64_t ahead = int64_t(ticks) + stepms - (wallms() - startreal);
    pthread_mutex_unlock(&lock);
    if(ahead > 0)
        usleep(useconds_t(ahead * 1000));
    catchup();
    advance(uint32_t(stepms));
}

int SDL_OpenAudio(void *desired, void *obtained)
{
    static auto next = real<int (*)(void *, void *)>("SDL_OpenAudio");
    release(false);
    return next(desired, obtained);
}

void SDL_CloseAudio(void)
{
    static auto next = real<void (*)(void)>("SDL_CloseAudio");
    release(true);
    next();
}

void SDL_QuitSubSystem(uint32_t flags)
{
    static auto next = real<void (*)(uint32_t)>("SDL_QuitSubSystem");
    release(true);
    next(flags);
}

void SDL_Quit(void)
{
    static auto next = real<void (*)(void)>("SDL_Quit");
    release(true);
    next();
}

} // extern "C"
