# Rewrites a one-item HEIC into one whose primary item is a 1 x 1 grid over
# that item, the grid stating the output size given on the command line.
import struct, sys
src, out, ow, oh = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
d = open(src, 'rb').read()
def boxes(b, off, end):
    i = off; res = []
    while i + 8 <= end:
        n, t = struct.unpack('>I4s', b[i:i+8])
        res.append((t, b[i+8:i+n])); i += n
    return res
def box(t, p): return struct.pack('>I', 8 + len(p)) + t + p
def full(t, v, f, p): return box(t, bytes([v]) + f.to_bytes(3, 'big') + p)
top = boxes(d, 0, len(d))
ftyp = [p for t, p in top if t == b'ftyp'][0]
meta = [p for t, p in top if t == b'meta'][0]
mdat = [p for t, p in top if t == b'mdat'][0]
inner = dict((t, p) for t, p in boxes(meta, 4, len(meta)))
# The tile's one extent: offset and length in the file (iloc version 0, 4-byte fields assumed).
iloc = inner[b'iloc']
ver = iloc[0]; sizes = iloc[4]; more = iloc[5]
assert ver == 0 and sizes == 0x44 and (more >> 4) == 4
count = struct.unpack('>H', iloc[6:8])[0]; assert count == 1
item, dri, base, extents = struct.unpack('>HHIH', iloc[8:18]); assert item == 1 and extents == 1
ext_off, ext_len = struct.unpack('>II', iloc[18:26]); ext_off += base
tile_data = d[ext_off:ext_off + ext_len]
# iinf: the tile and a grid item 2.
old_iinf = inner[b'iinf']
infes = boxes(old_iinf, 6, len(old_iinf))
grid_infe = full(b'infe', 2, 0, struct.pack('>HH', 2, 0) + b'grid' + b'\0')
iinf = full(b'iinf', 0, 0, struct.pack('>H', 2) + b''.join(box(t, p) for t, p in infes) + grid_infe)
pitm = full(b'pitm', 0, 0, struct.pack('>H', 2))
iref = full(b'iref', 0, 0, box(b'dimg', struct.pack('>HHH', 2, 1, 1)))
grid_data = bytes([0, 1, 0, 0]) + struct.pack('>II', ow, oh)
idat = box(b'idat', grid_data)
# iprp: the tile's properties kept; an ispe of the output size joins for the grid.
iprp = inner[b'iprp']
ipbox = dict((t, p) for t, p in boxes(iprp, 0, len(iprp)))
props = boxes(ipbox[b'ipco'], 0, len(ipbox[b'ipco']))
props.append((b'ispe', bytes(4) + struct.pack('>II', ow, oh)))
ipco = box(b'ipco', b''.join(box(t, p) for t, p in props))
ipma_old = ipbox[b'ipma']
assert ipma_old[0] == 0 and (int.from_bytes(ipma_old[1:4], 'big') & 1) == 0
n = struct.unpack('>I', ipma_old[4:8])[0]; assert n == 1
entries = ipma_old[8:]
ipma = full(b'ipma', 0, 0, struct.pack('>I', 2) + entries + struct.pack('>HB', 2, 1) + bytes([0x80 | len(props)]))
iprp = box(b'iprp', ipco + ipma)
def build(tile_offset):
    iloc = full(b'iloc', 1, 0, bytes([0x44, 0x00]) + struct.pack('>H', 2) +
                struct.pack('>HHHH', 1, 0, 0, 1) + struct.pack('>II', tile_offset, ext_len) +
                struct.pack('>HHHH', 2, 1, 0, 1) + struct.pack('>II', 0, len(grid_data)))
    meta = full(b'meta', 0, 0, box(b'hdlr', inner[b'hdlr']) + pitm + iloc + iinf + iref + iprp + idat)
    return box(b'ftyp', ftyp) + meta
head = build(0)
data = build(len(head) + 8) + box(b'mdat', tile_data)
open(out, 'wb').write(data)
print(out, len(data))
