"""The tree files of a data set and of a sequence pool, read and written from their layout:
the magic "Tree" in the writer's byte order, the number of levels, each level's record size,
then the nodes depth first, each its record and the count of its children."""

import struct

MAGIC = 0x54726565  # "Tree"


def read_tree(raw, start=0):
    """(byte order, record sizes, root) of the tree at `start`; a node is [record, children]
    with the record as a bytearray that may be changed and written back."""
    order = "<" if struct.unpack_from("<i", raw, start)[0] == MAGIC else ">"
    levels, = struct.unpack_from(order + "i", raw, start + 4)
    sizes = struct.unpack_from(order + "%di" % levels, raw, start + 8)
    at = start + 8 + 4 * levels

    def node(level):
        nonlocal at
        record = bytearray(raw[at:at + sizes[level]])
        at += sizes[level]
        count, = struct.unpack_from(order + "i", raw, at)
        at += 4
        return [record, [node(level + 1) for _ in range(count)]]
    return order, list(sizes), node(0)


def write_tree(order, sizes, root):
    """The bytes of a tree as read_tree gives it."""
    out = bytearray(struct.pack(order + "ii", MAGIC, len(sizes)))
    out += struct.pack(order + "%di" % len(sizes), *sizes)

    def put(n):
        out.extend(n[0])
        out.extend(struct.pack(order + "i", len(n[1])))
        for child in n[1]:
            put(child)
    put(root)
    return bytes(out)
