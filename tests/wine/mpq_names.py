"""Which names an MPQ archive's hash table holds, read straight from the format.

smpq hides the files "(listfile)" and "(attributes)" from its listing and extraction,
so the tests ask the archive's own tables whether such a file is there.
"""
import struct


def _crypt_table():
    table = [0] * 0x500
    seed = 0x00100001
    for index1 in range(0x100):
        index2 = index1
        for _ in range(5):
            seed = (seed * 125 + 3) % 0x2AAAAB
            high = (seed & 0xFFFF) << 16
            seed = (seed * 125 + 3) % 0x2AAAAB
            table[index2] = high | (seed & 0xFFFF)
            index2 += 0x100
    return table


_CRYPT = _crypt_table()
_OFFSET, _NAME_A, _NAME_B, _KEY = 0, 1, 2, 3


def _hash(name, kind):
    seed1, seed2 = 0x7FED7FED, 0xEEEEEEEE
    for ch in name.upper().replace("/", "\\").encode("latin-1"):
        seed1 = (_CRYPT[kind * 0x100 + ch] ^ (seed1 + seed2)) & 0xFFFFFFFF
        seed2 = (ch + seed1 + seed2 + (seed2 << 5) + 3) & 0xFFFFFFFF
    return seed1


def _decrypt(data, key):
    words = list(struct.unpack(f"<{len(data) // 4}I", data))
    seed = 0xEEEEEEEE
    for i, word in enumerate(words):
        seed = (seed + _CRYPT[0x400 + (key & 0xFF)]) & 0xFFFFFFFF
        plain = word ^ ((key + seed) & 0xFFFFFFFF)
        key = ((((~key) << 0x15) + 0x11111111) | (key >> 0x0B)) & 0xFFFFFFFF
        seed = (plain + seed + (seed << 5) + 3) & 0xFFFFFFFF
        words[i] = plain
    return words


def holds(path, name):
    """Whether the archive at `path` has a live file called `name`."""
    with open(path, "rb") as f:
        data = f.read()
    start = 0
    while data[start:start + 4] != b"MPQ\x1a":
        start += 512
        if start >= len(data):
            raise ValueError(f"{path} is no MPQ archive")
    (hash_pos, block_pos, hash_count, block_count) = struct.unpack_from("<4I", data, start + 16)
    hashes = _decrypt(data[start + hash_pos:start + hash_pos + hash_count * 16],
                      _hash("(hash table)", _KEY))
    blocks = _decrypt(data[start + block_pos:start + block_pos + block_count * 16],
                      _hash("(block table)", _KEY))
    wanted_a, wanted_b = _hash(name, _NAME_A), _hash(name, _NAME_B)
    slot = _hash(name, _OFFSET) % hash_count
    for _ in range(hash_count):
        name_a, name_b, _locale_platform, block = hashes[slot * 4:slot * 4 + 4]
        if block == 0xFFFFFFFF:
            return False
        if block != 0xFFFFFFFE and (name_a, name_b) == (wanted_a, wanted_b):
            return block < block_count and bool(blocks[block * 4 + 3] & 0x80000000)
        slot = (slot + 1) % hash_count
    return False
