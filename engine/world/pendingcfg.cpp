// Placeholder until the script runtime's configuration files land.
bool runcfgfile(const char *, bool)
{
    return false;
}
