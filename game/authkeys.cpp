// The player's authentication keys, which one a server's domain gets, the answers to challenges and the key file.
#include "game/authkeys.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/authkey.h"
#include "base/dynarray.h"
#include "base/fixedtext.h"
#include "base/memory.h"
#include "base/paths.h"
#include "engine/core/clock.h"
#include "engine/gameseam.h"
#include "engine/script/assign.h"
#include "engine/script/console.h"
#include "engine/script/ident.h"
#include "engine/script/value.h"
#include "game/clientnet.h"
#include "game/player.h"
#include "game/rules/protocol.h"

static void authkey(const char *user, const char *privatekey, const char *domain);
static void hasauthkey(const char *user, const char *domain);
static void genauthkey(const char *secret);
static void saveauthkeyscmd();

SCRIPTCOMMAND(authkey, "sss");
SCRIPTCOMMAND(hasauthkey, "ss");
SCRIPTCOMMAND(genauthkey, "s");
SCRIPTCOMMANDN(saveauthkeys, saveauthkeyscmd, "");

// The keys for the whole run, in the order added.
static dynarray<authkeyrecord *> authkeys;

enum
{
    KEYDIGITS = 48 // hex digits of a number on the curve
};

static const char *const authfile = "auth.cfg";

// Whether the text is 1..48 hex digits (leading ones from first to last).
static bool ishexnumber(const char *text, int mindigits)
{
    int n = 0;
    for(; text[n]; n++)
        if(!isxdigit((unsigned char)text[n]) || n >= KEYDIGITS)
            return false;
    return n >= mindigits;
}

// Secrets are overwritten before their memory is given back.
static void freesecret(char *text)
{
    if(!text)
        return;
    memset(text, 0, strlen(text));
    memfree(text);
}

static void freerecord(authkeyrecord *key)
{
    memfree(key->user);
    freesecret(key->privatekey);
    memfree(key->domain);
    delete key;
}

// ---- the list ----------------------------------------------------------------------------

bool setauthkey(const char *user, const char *privatekey, const char *domain)
{
    for(int i = authkeys.count - 1; i >= 0; i--)
        if(!strcmp(authkeys[i]->domain, domain) && !strcmp(authkeys[i]->user, user))
            freerecord(dynarrayremove(authkeys, i));
    if(!user[0] || !privatekey[0])
        return true;
    if(!ishexnumber(privatekey, 1))
    {
        consoleprinttype(CON_ERROR, "authkey: the private key of %s is not a hex number", user);
        return false;
    }
    authkeyrecord *key = new authkeyrecord;
    key->user = dupstring(user);
    key->privatekey = dupstring(privatekey);
    key->domain = dupstring(domain);
    key->lastused = 0;
    dynarrayadd(authkeys, key);
    return true;
}

void clearauthkeys()
{
    for(authkeyrecord *key : authkeys)
        freerecord(key);
    dynarrayfree(authkeys);
}

authkeyrecord *lookupauthkey(const char *domain)
{
    authkeyrecord *first = nullptr;
    for(authkeyrecord *key : authkeys)
    {
        if(strcmp(key->domain, domain))
            continue;
        if(!strcasecmp(key->user, player->name))
            return key;
        if(!first)
            first = key;
    }
    return first;
}

bool offerauthkey(const char *domain)
{
    authkeyrecord *key = lookupauthkey(domain);
    if(!key)
        return false;
    key->lastused = gamemillis;
    queuemsg(msg_auth, "rss", key->domain, key->user);
    return true;
}

// ---- challenges ----------------------------------------------------------------------------

// A parity character and the hex of x; anything else names no point.
static bool wellformedchallenge(const char *challenge)
{
    return (challenge[0] == '+' || challenge[0] == '-') && ishexnumber(challenge + 1, 1);
}

bool answerauthchallenge(const char *domain, int32_t id, const char *challenge)
{
    authkeyrecord *key = lookupauthkey(domain);
    if(!key || !key->lastused || int64_t(gamemillis) - int64_t(key->lastused) >= AUTHANSWERWINDOW)
        return false;
    if(!wellformedchallenge(challenge))
        return false;
    dynarray<char> answer;
    respondchallenge(key->privatekey, challenge, answer);
    bool sent = answer.count > 1;
    if(sent)
        queuemsg(msg_authanswer, "rsis", domain, id, answer.buf);
    dynarrayfree(answer);
    return sent;
}

// ---- the key file ----------------------------------------------------------------------------

static bool writeall(int fd, const char *text)
{
    size_t left = strlen(text);
    while(left > 0)
    {
        ssize_t n = write(fd, text, left);
        if(n < 0 && errno == EINTR)
            continue;
        if(n <= 0)
            return false;
        text += n;
        left -= size_t(n);
    }
    return true;
}

bool saveauthkeys()
{
    fixedtext path = "", temp = "";
    copytext(path, resolvepath(authfile, "w"));
    // the new keys go to a file of the owner's alone, which then replaces the
    // old one whole: a failure leaves the old keys, and wider permissions of
    // an old file do not survive
    if(formattext(temp, "%s.XXXXXX", path) >= int(sizeof(temp)) - 1)
    {
        consoleprinttype(CON_ERROR, "failed to open %s for writing", authfile);
        return false;
    }
    int fd = mkstemp(temp);
    if(fd < 0)
    {
        consoleprinttype(CON_ERROR, "failed to open %s for writing", authfile);
        return false;
    }
    bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for(int i = 0; ok && i < authkeys.count; i++)
    {
        const authkeyrecord *key = authkeys[i];
        ok = writeall(fd, "authkey ") && writeall(fd, quotetext(key->user)) && writeall(fd, " ") &&
             writeall(fd, quotetext(key->privatekey)) && writeall(fd, " ") && writeall(fd, quotetext(key->domain)) &&
             writeall(fd, "\n");
    }
    // the quoting ring keeps the last private key text; overwrite it
    quotetext("");
    quotetext("");
    quotetext("");
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if(!ok || rename(temp, path) != 0)
    {
        unlink(temp);
        consoleprinttype(CON_ERROR, "failed to write %s", authfile);
        return false;
    }
    consoleprint("saved authkeys to %s", authfile);
    return true;
}

// ---- the commands ----------------------------------------------------------------------------

static void authkey(const char *user, const char *privatekey, const char *domain)
{
    setauthkey(user, privatekey, domain);
}

static void hasauthkey(const char *user, const char *domain)
{
    if(!user[0] && !domain[0])
    {
        returnint(authkeys.count > 0 ? 1 : 0);
        return;
    }
    for(const authkeyrecord *key : authkeys)
        if(!strcmp(key->domain, domain) && !strcmp(key->user, user))
        {
            returnint(1);
            return;
        }
    returnint(0);
}

static void genauthkey(const char *secret)
{
    if(!secret[0])
    {
        consoleprinttype(CON_ERROR, "you must specify a secret password");
        return;
    }
    dynarray<char> privkey, pubkey;
    derivekeys(secret, privkey, pubkey);
    // the private key is for the player's eyes only, never the log
    consoleprintshownonly(CON_INFO, "private key: %s", privkey.buf);
    consoleprint("public key: %s", pubkey.buf);
    memset(privkey.buf, 0, size_t(privkey.count));
    dynarrayfree(privkey);
    dynarrayfree(pubkey);
}

static void saveauthkeyscmd()
{
    if(overridingwriterefused("saveauthkeys"))
        return;
    saveauthkeys();
}
