# Walks the RIFF structure of an OpenDML AVI file and checks its indexes against its chunks.
# Prints "key value" lines for the test to compare, and "error ..." lines for every fault.
import struct
import sys

data = open(sys.argv[1], 'rb').read()
errors = []
out = []


def u16(p):
    return struct.unpack_from('<H', data, p)[0]


def u32(p):
    return struct.unpack_from('<I', data, p)[0]


def u64(p):
    return struct.unpack_from('<Q', data, p)[0]


def chunks(start, end):
    # (fourcc, header position, size, list type or None)
    p = start
    while p + 8 <= end:
        fourcc = data[p:p + 4].decode('latin-1')
        size = u32(p + 4)
        if p + 8 + size > end:
            errors.append('chunk %s at %d runs past its parent (%d > %d)' % (fourcc, p, p + 8 + size, end))
            return
        listtype = data[p + 8:p + 12].decode('latin-1') if fourcc in ('RIFF', 'LIST') else None
        yield fourcc, p, size, listtype
        p += 8 + size + (size & 1)
    if p != end:
        errors.append('%d stray bytes at %d' % (end - p, p))


headers = {}
superindex = {}
segments = []  # per RIFF: dict(type, movi, datachunks {pos: (fourcc, size)}, ix {fourcc: (pos, size, entries)})
idx1 = None
order = []


def walkheader(start, end, stream):
    for fourcc, p, size, listtype in chunks(start, end):
        if fourcc == 'LIST':
            if listtype == 'strl':
                stream[0] += 1
            walkheader(p + 12, p + 8 + size, stream)
        elif fourcc == 'avih':
            headers['avihframes'] = u32(p + 8 + 16)
            headers['streams'] = u32(p + 8 + 24)
            headers['width'] = u32(p + 8 + 32)
            headers['height'] = u32(p + 8 + 36)
            headers['usecperframe'] = u32(p + 8)
        elif fourcc == 'strh':
            kind = data[p + 8:p + 12].decode('latin-1')
            headers[kind + 'length'] = u32(p + 8 + 32)
            headers[kind + 'rate'] = u32(p + 8 + 24)
        elif fourcc == 'dmlh':
            headers['dmlhframes'] = u32(p + 8)
        elif fourcc == 'ISFT':
            headers['software'] = data[p + 8:p + 8 + size].rstrip(b'\0').decode('latin-1')
        elif fourcc == 'indx':
            q = p + 8
            inuse = u32(q + 4)
            chunkid = data[q + 8:q + 12].decode('latin-1')
            if u16(q) != 4 or data[q + 3] != 0:
                errors.append('indx %s has a bad header' % chunkid)
            superindex[chunkid] = [(u64(q + 24 + 16 * i), u32(q + 32 + 16 * i), u32(q + 36 + 16 * i)) for i in range(inuse)]


def walkmovi(start, end, segment):
    for fourcc, p, size, listtype in chunks(start, end):
        segment['data'][p] = (fourcc, size)
        order.append(fourcc)


def readix(p, size):
    q = p + 8
    n = u32(q + 4)
    chunkid = data[q + 8:q + 12].decode('latin-1')
    base = u64(q + 12)
    if u16(q) != 2 or data[q + 3] != 1:
        errors.append('standard index at %d has a bad header' % p)
    if size != 24 + 8 * n:
        errors.append('standard index at %d: size %d for %d entries' % (p, size, n))
    return chunkid, base, [(u32(q + 24 + 8 * i), u32(q + 28 + 8 * i)) for i in range(n)]


for fourcc, p, size, listtype in chunks(0, len(data)):
    if fourcc != 'RIFF':
        errors.append('top-level %s' % fourcc)
        continue
    segment = {'type': listtype, 'movi': None, 'data': {}, 'ix': {}}
    segments.append(segment)
    for f2, p2, s2, t2 in chunks(p + 12, p + 8 + size):
        if f2 == 'LIST' and t2 == 'hdrl':
            walkheader(p2 + 12, p2 + 8 + s2, [0])
        elif f2 == 'LIST' and t2 == 'movi':
            segment['movi'] = p2 + 8
            walkmovi(p2 + 12, p2 + 8 + s2, segment)
        elif f2 == 'idx1':
            idx1 = [(data[p2 + 8 + 16 * i:p2 + 12 + 16 * i].decode('latin-1'), u32(p2 + 12 + 16 * i),
                     u32(p2 + 16 + 16 * i), u32(p2 + 20 + 16 * i)) for i in range(s2 // 16)]
            if segment is not segments[0]:
                errors.append('idx1 outside the first segment')
        elif f2 in ('ix00', 'ix01'):
            segment['ix'][f2] = (p2, s2, readix(p2, s2))

# every idx1 entry names a chunk of the first segment's movi with its id and size
if idx1 is not None:
    first = segments[0]
    for chunkid, flags, offset, size in idx1:
        where = first['movi'] + offset
        if first['data'].get(where) != (chunkid, size):
            errors.append('idx1 entry %s +%d size %d matches no chunk' % (chunkid, offset, size))
        if flags != 16:
            errors.append('idx1 flags %d' % flags)

# every standard index entry names a chunk of its segment
totals = {'00dc': 0, '01wb': 0}
for n, segment in enumerate(segments):
    for name, (p, size, (chunkid, base, entries)) in segment['ix'].items():
        if base != segment['movi']:
            errors.append('segment %d %s base %d, movi at %d' % (n, name, base, segment['movi']))
        for offset, payload in entries:
            if segment['data'].get(base + offset - 8) != (chunkid, payload):
                errors.append('segment %d %s entry +%d size %d matches no chunk' % (n, name, offset, payload))
        totals[chunkid] += len(entries)
        # the super index entry of this segment points back here
        if chunkid in superindex:
            match = [e for e in superindex[chunkid] if e[0] == p]
            if len(match) != 1 or match[0][1] != size + 8:
                errors.append('super index %s lacks segment %d' % (chunkid, n))
            elif chunkid == '00dc' and match[0][2] != len(entries):
                errors.append('super index duration %d for %d video entries' % (match[0][2], len(entries)))
        else:
            errors.append('no super index for %s' % chunkid)

for chunkid, entries in superindex.items():
    named = sum(1 for s in segments for (p, size, ix) in s['ix'].values() if ix[0] == chunkid)
    if len(entries) != named:
        errors.append('super index %s has %d entries for %d standard indexes' % (chunkid, len(entries), named))

out.append('segments %d' % len(segments))
out.append('types %s' % ','.join(s['type'] for s in segments))
out.append('chunks00dc %d' % order.count('00dc'))
out.append('chunks01wb %d' % order.count('01wb'))
out.append('order %s' % ','.join('v' if c == '00dc' else 's' for c in order))
out.append('idx1 %d' % (len(idx1) if idx1 is not None else -1))
out.append('ix00 %d' % totals['00dc'])
out.append('ix01 %d' % totals['01wb'])
out.append('indx00dc %d' % len(superindex.get('00dc', [])))
out.append('indx01wb %d' % len(superindex.get('01wb', [])))
for k in sorted(headers):
    out.append('%s %s' % (k, headers[k]))
for e in errors:
    out.append('error %s' % e)
print('\n'.join(out))
