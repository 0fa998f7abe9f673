#!/usr/bin/env python3
"""Generates src/vorn/emoji_codes.cpp: the emoji short-name table.

Usage: tools/gen_emoji.py [DATA_DIR] [OUTPUT]

DATA_DIR (default ../shared/data/unicode relative to the repository root) holds
the Unicode emoji-test.txt. OUTPUT defaults to src/vorn/emoji_codes.cpp.

The table carries exactly the names listed in tools/emoji_names.txt. Each name
is resolved to its emoji by the first of these that knows it:

  1. the CLDR short name of an emoji in emoji-test.txt, lower case, with ": "
     and ", " and spaces turned into "_" and curly quotes dropped
     ("thumbs up: medium skin tone" -> "thumbs_up_medium_skin_tone"); flags
     also as "flag_for_<country>" and as the bare country name;
  2. the same names in the older spelling where "-" became "__" and bracketed
     words were dropped ("flag_for_guinea__bissau", "zipper__mouth_face");
  3. the Unicode character name of a single-character emoji, in that spelling
     ("black_left__pointing_double_triangle_with_vertical_bar");
  4. systematic short forms: "clock130", "u7981", "keycap_digit_one",
     "regional_indicator_a";
  5. the short aliases in ALIASES, each naming another entry or code points;
  6. a name ending in one of the five skin tones: the emoji of the rest of the
     name with the tone's modifier after its first character.

Emoji text: the fully-qualified sequence, except that a single character
followed only by U+FE0F is given as the bare character.

Python's unicodedata supplies the character names; the newest character named
that way is from Unicode 10.0, so Python 3.7 or later is needed.
"""

import os
import re
import sys
import unicodedata

SKIN_TONES = [
    ("light_skin_tone", 0x1F3FB),
    ("medium-light_skin_tone", 0x1F3FC),
    ("medium_skin_tone", 0x1F3FD),
    ("medium-dark_skin_tone", 0x1F3FE),
    ("dark_skin_tone", 0x1F3FF),
]

# Short aliases: name -> another name of the table, or "U+XXXX ..." code points.
ALIASES = {}  # filled below


def load_emoji_test(path):
    """Yields (cldr name, status, code points) for every data line."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            cps, rest = line.split(";", 1)
            status, comment = rest.split("#", 1)
            m = re.match(r"\s*\S+\s+E\d+\.\d+\s+(.*)$", comment)
            yield m.group(1).strip(), status.strip(), [int(x, 16) for x in cps.split()]


def spell(name):
    name = name.lower().replace("\u201c", "").replace("\u201d", "")
    return name.replace(": ", "_").replace(", ", "_").replace(" ", "_")


def spell_old(name):
    name = re.sub(r"\([^)]*\)", "", name.lower())
    name = name.replace("\u201c", "").replace("\u201d", "")
    name = name.replace(": ", "_").replace(", ", "_").replace("-", "__")
    return name.replace(" ", "_")


def unicode_name(cp):
    try:
        return unicodedata.name(chr(cp))
    except ValueError:
        return None


def emoji_form(cps):
    if len(cps) == 2 and cps[1] == 0xFE0F:
        return cps[:1]
    return cps


def build_sources(data_dir):
    cldr = {}
    old = {}
    status_rank = {"fully-qualified": 0, "component": 1, "minimally-qualified": 2, "unqualified": 3}
    best = {}
    for name, status, cps in load_emoji_test(os.path.join(data_dir, "emoji-test.txt")):
        rank = status_rank[status]
        if name not in best or rank < best[name][0]:
            best[name] = (rank, cps)
    singles = {}
    for name, (_, cps) in best.items():
        cps = emoji_form(cps)
        keys = [name]
        if name.startswith("flag: "):
            keys = ["flag for " + name[6:], name[6:]]
        for key in keys:
            cldr.setdefault(spell(key), cps)
            old.setdefault(spell_old(key), cps)
        if len(cps) == 1:
            singles[cps[0]] = cps
    by_uname = {}
    for cp in sorted(singles):
        uname = unicode_name(cp)
        if uname:
            by_uname.setdefault(uname.lower().replace("-", "__").replace(" ", "_"), [cp])
    return cldr, old, by_uname, singles


def systematic(name, singles):
    m = re.fullmatch(r"clock(\d{1,2}?)(30)?", name)
    if m:
        hour = int(m.group(1))
        if 1 <= hour <= 12:
            return [(0x1F55B if m.group(2) else 0x1F54F) + hour]
    m = re.fullmatch(r"u([0-9a-f]{4})", name)
    if m:
        for cp in singles:
            if unicode_name(cp) == "SQUARED CJK UNIFIED IDEOGRAPH-" + m.group(1).upper():
                return [cp]
    m = re.fullmatch(r"regional_indicator_(?:symbol_letter_)?([a-z])", name)
    if m:
        return [0x1F1E6 + ord(m.group(1)) - ord("a")]
    m = re.fullmatch(r"keycap_(.+)", name)
    if m:
        for base in list(range(0x30, 0x3A)) + [0x23, 0x2A]:
            if unicode_name(base).lower().replace(" ", "_") == m.group(1):
                return [base, 0xFE0F, 0x20E3]
    return None


def resolve_all(names, sources):
    cldr, old, by_uname, singles = sources
    resolved = {}

    def resolve(name, depth=0):
        if depth > 8:
            return None
        for table in (cldr, old, by_uname):
            if name in table:
                return table[name]
        cps = systematic(name, singles)
        if cps:
            return cps
        if name in ALIASES:
            target = ALIASES[name]
            if target.startswith("U+"):
                return [int(x[2:], 16) for x in target.split()]
            return resolve(target, depth + 1)
        for suffix, modifier in SKIN_TONES:
            if name.endswith("_" + suffix):
                base = resolve(name[: -len(suffix) - 1], depth + 1)
                if base:
                    rest = base[1:]
                    if rest and rest[0] == 0xFE0F:
                        rest = rest[1:]
                    return [base[0], modifier] + rest
        return None

    missing = []
    for name in names:
        cps = resolve(name)
        if cps is None:
            missing.append(name)
        else:
            resolved[name] = cps
    return resolved, missing


def c_escape(text, all_bytes):
    out = []
    for b in text.encode("utf-8"):
        if all_bytes or b >= 0x80 or b in (0x22, 0x5C) or b < 0x20:
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def main(argv):
    if int(unicodedata.unidata_version.split(".")[0]) < 10:
        sys.exit("Python's unicodedata is too old (%s)" % unicodedata.unidata_version)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    data_dir = argv[1] if len(argv) > 1 else os.path.join(root, "..", "shared", "data", "unicode")
    output = argv[2] if len(argv) > 2 else os.path.join(root, "src", "vorn", "emoji_codes.cpp")
    with open(os.path.join(root, "tools", "emoji_names.txt"), encoding="utf-8") as f:
        names = f.read().split()
    if len(set(names)) != len(names):
        sys.exit("duplicate names in emoji_names.txt")
    names.sort(key=lambda n: n.encode("utf-8"))

    resolved, missing = resolve_all(names, build_sources(data_dir))
    if missing:
        sys.exit("no emoji for %d names: %s" % (len(missing), " ".join(missing)))

    # One blob holds each entry's name followed by its emoji; the rows hold
    # offsets and sizes only, so the table needs no relocation when the library
    # is loaded (a table of string_views is a page of pointers the loader writes).
    rows = []
    pieces = []
    at = 0
    for name in names:
        text = "".join(chr(c) for c in resolved[name])
        name_size, text_size = len(name.encode("utf-8")), len(text.encode("utf-8"))
        if name_size > 255 or text_size > 255:
            sys.exit("entry too long for the table: %s" % name)
        rows.append("    {%d, %d, %d}," % (at, name_size, text_size))
        pieces.append('    "%s" "%s"' % (c_escape(name, False), c_escape(text, True)))
        at += name_size + text_size
    out = [
        "// Generated by tools/gen_emoji.py from the Unicode emoji data. Do not edit by hand.",
        '#include "vorn/emoji_codes.h"',
        "",
        "#include <algorithm>",
        "#include <cstdint>",
        "#include <iterator>",
        "#include <vector>",
        "",
        "namespace vorn::emoji_codes {",
        "namespace {",
        "",
        "// Each entry's name, then its emoji text.",
        "constexpr char kText[] =",
    ]
    out += pieces
    out[-1] += ";"
    out += [
        "",
        "struct Row {",
        "  std::uint32_t at;  // offset of the name in kText; the emoji follows it",
        "  std::uint8_t name_size;",
        "  std::uint8_t emoji_size;",
        "};",
        "",
        "constexpr Row kRows[] = {",
    ]
    out += rows
    out += [
        "};",
        "",
        "static_assert(sizeof kText == %d + 1);" % at,
        "",
        "std::string_view name_of(const Row& r) { return {kText + r.at, r.name_size}; }",
        "",
        "EmojiEntry entry_of(const Row& r) { return {name_of(r), {kText + r.at + r.name_size, r.emoji_size}}; }",
        "",
        "}  // namespace",
        "",
        "std::span<const EmojiEntry> all_emoji() {",
        "  static const std::vector<EmojiEntry> table = [] {",
        "    std::vector<EmojiEntry> out;",
        "    out.reserve(std::size(kRows));",
        "    for (const Row& r : kRows) out.push_back(entry_of(r));",
        "    return out;",
        "  }();",
        "  return table;",
        "}",
        "",
        "std::optional<std::string_view> emoji_code(std::string_view name) {",
        "  auto it = std::lower_bound(std::begin(kRows), std::end(kRows), name,",
        "                             [](const Row& r, std::string_view n) { return name_of(r) < n; });",
        "  if (it != std::end(kRows) && name_of(*it) == name) return entry_of(*it).emoji;",
        "  return std::nullopt;",
        "}",
        "",
        "}  // namespace vorn::emoji_codes",
    ]
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    with_vs16 = sum(1 for cps in resolved.values() if 0xFE0F in cps)
    print("%d names, %d emoji texts with U+FE0F" % (len(names), with_vs16))


ALIASES.update({
    "+1": "thumbs_up", "-1": "thumbs_down", "__1": "thumbs_down", "100": "hundred_points",
    "1234": "input_numbers", "8ball": "pool_8_ball",
    "a": "a_button_(blood_type)", "ab": "ab_button_(blood_type)", "b": "b_button_(blood_type)",
    "o2": "o_button_(blood_type)", "abc": "input_latin_letters", "abcd": "input_latin_lowercase",
    "capital_abcd": "input_latin_uppercase", "symbols": "input_symbols",
    "accept": "japanese_acceptable_button", "congratulations": "japanese_congratulations_button",
    "ideograph_advantage": "japanese_bargain_button", "koko": "japanese_here_button",
    "sa": "japanese_service_charge_button", "secret": "japanese_secret_button",
    "angel": "baby_angel", "anger": "anger_symbol", "angry": "angry_face",
    "anguished": "anguished_face", "apple": "red_apple",
    "arrow_backward": "reverse_button", "arrow_forward": "play_button",
    "arrow_double_down": "fast_down_button", "arrow_double_up": "fast_up_button",
    "arrow_down": "down_arrow", "arrow_up": "up_arrow", "arrow_left": "left_arrow",
    "arrow_right": "right_arrow", "arrow_down_small": "downwards_button",
    "arrow_up_small": "upwards_button", "arrow_heading_down": "right_arrow_curving_down",
    "arrow_heading_up": "right_arrow_curving_up", "arrow_lower_left": "down-left_arrow",
    "arrow_lower_right": "down-right_arrow", "arrow_upper_left": "up-left_arrow",
    "arrow_upper_right": "up-right_arrow", "arrow_right_hook": "left_arrow_curving_right",
    "arrow_up_down": "up-down_arrow", "arrows_clockwise": "clockwise_vertical_arrows",
    "arrows_counterclockwise": "counterclockwise_arrows_button",
    "art": "artist_palette", "astonished": "astonished_face", "atm": "atm_sign",
    "back": "back_arrow", "end": "end_arrow", "on": "on!_arrow", "soon": "soon_arrow",
    "top": "top_arrow", "bald_man": "man_bald", "bald_woman": "woman_bald",
    "bamboo": "pine_decoration", "bangbang": "double_exclamation_mark", "barber": "barber_pole",
    "bee": "honeybee", "beer": "beer_mug", "beers": "clinking_beer_mugs",
    "beginner": "japanese_symbol_for_beginner", "bento": "bento_box", "bike": "bicycle",
    "birthday": "birthday_cake", "black_joker": "joker",
    "blond-haired_man": "man_blond_hair", "blond-haired_person": "person_blond_hair",
    "blond-haired_woman": "woman_blond_hair", "curly-haired_man": "man_curly_hair",
    "curly-haired_woman": "woman_curly_hair", "red-haired_man": "man_red_hair",
    "red-haired_woman": "woman_red_hair", "white-haired_man": "man_white_hair",
    "white-haired_woman": "woman_white_hair",
    "blue_car": "sport_utility_vehicle", "blush": "smiling_face_with_smiling_eyes",
    "boat": "sailboat", "book": "open_book", "boom": "collision", "boot": "woman’s_boot",
    "bow": "person_bowing", "bulb": "light_bulb", "bullettrain_front": "bullet_train",
    "bullettrain_side": "high-speed_train", "busstop": "bus_stop", "cake": "shortcake",
    "calling": "mobile_phone_with_arrow", "car": "automobile", "red_car": "automobile",
    "cat2": "cat", "cow2": "cow", "dog2": "dog", "mouse2": "mouse", "pig2": "pig",
    "rabbit2": "rabbit", "tiger2": "tiger", "whale2": "whale", "train2": "train",
    "cd": "optical_disk", "chart": "chart_increasing_with_yen", "checkered_flag": "chequered_flag",
    "city_sunrise": "sunset", "city_sunset": "cityscape_at_dusk", "cl": "cl_button",
    "clap": "clapping_hands", "clapper": "clapper_board", "clubs": "club_suit",
    "diamonds": "diamond_suit", "hearts": "heart_suit", "spades": "spade_suit",
    "cocktail": "cocktail_glass", "coffee": "hot_beverage", "cold_sweat": "anxious_face_with_sweat",
    "computer": "laptop", "laptop_computer": "laptop", "confounded": "confounded_face",
    "confused": "confused_face", "cool": "cool_button", "cop": "police_officer",
    "corn": "ear_of_corn", "couple": "woman_and_man_holding_hands", "couplekiss": "kiss",
    "cry": "crying_face", "cupid": "heart_with_arrow", "curry": "curry_rice",
    "dancers": "people_with_bunny_ears", "dart": "bullseye", "dash": "dashing_away",
    "date": "calendar", "disappointed": "disappointed_face",
    "disappointed_relieved": "sad_but_relieved_face", "do_not_litter": "no_littering",
    "dollar": "dollar_banknote", "euro": "euro_banknote", "pound": "pound_banknote",
    "yen": "yen_banknote", "dolls": "japanese_dolls",
    "earth_africa": "globe_showing_europe-africa", "earth_americas": "globe_showing_americas",
    "earth_asia": "globe_showing_asia-australia", "email": "envelope",
    "exclamation": "red_exclamation_mark", "exclamation_mark": "red_exclamation_mark",
    "heavy_exclamation_mark": "red_exclamation_mark", "question": "red_question_mark",
    "question_mark": "red_question_mark", "grey_exclamation": "white_exclamation_mark",
    "grey_question": "white_question_mark", "interrobang": "exclamation_question_mark",
    "expressionless": "expressionless_face", "facepunch": "oncoming_fist", "punch": "oncoming_fist",
    "fast_forward": "fast-forward_button", "rewind": "fast_reverse_button", "fax": "fax_machine",
    "fearful": "fearful_face", "feet": "paw_prints", "fish_cake": "fish_cake_with_swirl",
    "fist": "raised_fist", "flags": "carp_streamer", "flipper": "dolphin", "flushed": "flushed_face",
    "football": "american_football", "free": "free_button", "fries": "french_fries",
    "frowning": "frowning_face_with_open_mouth", "fuelpump": "fuel_pump", "gem": "gem_stone",
    "gift": "wrapped_gift", "gift_heart": "heart_with_ribbon", "golf": "flag_in_hole",
    "grimacing": "grimacing_face", "grin": "beaming_face_with_smiling_eyes",
    "grinning": "grinning_face", "grinning_cat_face": "grinning_cat", "gun": "water_pistol",
    "hand": "raised_hand", "hankey": "pile_of_poo", "poop": "pile_of_poo", "shit": "pile_of_poo",
    "hatched_chick": "front-facing_baby_chick", "headphones": "headphone",
    "hear_no_evil": "hear-no-evil_monkey", "see_no_evil": "see-no-evil_monkey",
    "speak_no_evil": "speak-no-evil_monkey", "heart": "red_heart",
    "heart_eyes": "smiling_face_with_heart-eyes", "heart_eyes_cat": "smiling_cat_with_heart-eyes",
    "smiling_cat_face_with_heart-eyes": "smiling_cat_with_heart-eyes",
    "heartbeat": "beating_heart", "heartpulse": "growing_heart",
    "heavy_heart_exclamation": "heart_exclamation", "helm_symbol": "U+2388",
    "high_brightness": "bright_button", "low_brightness": "dim_button",
    "high_heel": "high-heeled_shoe", "hotsprings": "hot_springs",
    "hourglass_flowing_sand": "hourglass_not_done", "hushed": "hushed_face",
    "icecream": "soft_ice_cream", "id": "id_button", "innocent": "smiling_face_with_halo",
    "iphone": "mobile_phone", "jack_o_lantern": "jack-o-lantern", "jigsaw": "puzzle_piece",
    "joy": "face_with_tears_of_joy", "joy_cat": "cat_with_tears_of_joy", "kissing": "kissing_face",
    "kissing_cat_face": "kissing_cat", "kissing_closed_eyes": "kissing_face_with_closed_eyes",
    "kissing_heart": "face_blowing_a_kiss", "kissing_smiling_eyes": "kissing_face_with_smiling_eyes",
    "knife": "kitchen_knife", "lantern": "red_paper_lantern", "laughing": "grinning_squinting_face",
    "satisfied": "grinning_squinting_face", "leaves": "leaf_fluttering_in_wind", "lips": "mouth",
    "loop": "double_curly_loop", "loud_sound": "speaker_high_volume",
    "sound": "speaker_medium_volume", "mute": "muted_speaker", "m": "circled_m",
    "mag": "magnifying_glass_tilted_left", "mag_right": "magnifying_glass_tilted_right",
    "mahjong": "mahjong_red_dragon", "mailbox": "closed_mailbox_with_raised_flag",
    "mailbox_closed": "closed_mailbox_with_lowered_flag",
    "mailbox_with_mail": "open_mailbox_with_raised_flag",
    "mailbox_with_no_mail": "open_mailbox_with_lowered_flag",
    "man_in_suit_levitating": "person_in_suit_levitating",
    "man_with_chinese_cap": "person_with_skullcap",
    "man_with_probing_cane": "man_with_white_cane", "woman_with_probing_cane": "woman_with_white_cane",
    "mask": "face_with_medical_mask", "massage": "person_getting_massage",
    "medium_dark_skin_tone": "medium-dark_skin_tone", "medium_light_skin_tone": "medium-light_skin_tone",
    "mega": "megaphone", "mens": "men’s_room", "womens": "women’s_room", "moneybag": "money_bag",
    "moon": "waxing_gibbous_moon", "mortar_board": "graduation_cap", "muscle": "flexed_biceps",
    "nail_care": "nail_polish", "new": "new_button", "ng": "ng_button", "ok": "ok_button",
    "sos": "sos_button", "up": "up!_button", "vs": "vs_button", "parking": "p_button",
    "no_bell": "bell_with_slash", "no_good": "person_gesturing_no", "ok_woman": "person_gesturing_ok",
    "no_mouth": "face_without_mouth", "notes": "musical_notes", "o": "hollow_red_circle",
    "ocean": "water_wave", "office": "office_building", "open_mouth": "face_with_open_mouth",
    "partly_sunny": "sun_behind_cloud", "pencil2": "pencil", "pensive": "pensive_face",
    "persevere": "persevering_face", "phone": "telephone",
    "point_down": "backhand_index_pointing_down", "point_left": "backhand_index_pointing_left",
    "point_right": "backhand_index_pointing_right", "point_up": "index_pointing_up",
    "point_up_2": "backhand_index_pointing_up", "pray": "folded_hands",
    "put_litter_in_its_place": "litter_in_bin_sign", "racehorse": "horse", "rage": "enraged_face",
    "raised_hands": "raising_hands", "raising_hand": "person_raising_hand", "ramen": "steaming_bowl",
    "recycle": "recycling_symbol", "relaxed": "smiling_face", "relieved": "relieved_face",
    "repeat": "repeat_button", "repeat_one": "repeat_single_button", "rice": "cooked_rice",
    "rice_scene": "moon_viewing_ceremony", "rotating_light": "police_car_light",
    "running": "person_running", "walking": "person_walking", "sandal": "woman’s_sandal",
    "santa": "santa_claus", "school_backpack": "backpack", "scream": "face_screaming_in_fear",
    "scream_cat": "weary_cat", "shell": "spiral_shell", "shirt": "t-shirt", "tshirt": "t-shirt",
    "shoe": "man’s_shoe", "signal_strength": "antenna_bars", "six_pointed_star": "dotted_six-pointed_star",
    "ski": "skis", "sleeping": "sleeping_face", "sleepy": "sleepy_face",
    "small_red_triangle": "red_triangle_pointed_up", "small_red_triangle_down": "red_triangle_pointed_down",
    "smile": "grinning_face_with_smiling_eyes", "smile_cat": "grinning_cat_with_smiling_eyes",
    "smiley": "grinning_face_with_big_eyes", "smiley_cat": "grinning_cat",
    "smiling_face_with_3_hearts": "smiling_face_with_hearts", "smiling_imp": "smiling_face_with_horns",
    "smirk": "smirking_face", "smirk_cat": "cat_with_wry_smile", "smoking": "cigarette",
    "sob": "loudly_crying_face", "soccer": "soccer_ball", "space_invader": "alien_monster",
    "star2": "glowing_star", "stars": "shooting_star", "stew": "pot_of_food",
    "stuck_out_tongue": "face_with_tongue", "stuck_out_tongue_closed_eyes": "squinting_face_with_tongue",
    "stuck_out_tongue_winking_eye": "winking_face_with_tongue", "sunny": "sun",
    "sweat": "downcast_face_with_sweat", "sweat_drops": "sweat_droplets",
    "sweat_smile": "grinning_face_with_sweat", "sweet_potato": "roasted_sweet_potato",
    "tada": "party_popper", "tea": "teacup_without_handle", "thumbsdown": "thumbs_down",
    "thumbsup": "thumbs_up", "tm": "trade_mark", "tophat": "top_hat",
    "traffic_light": "horizontal_traffic_light", "trident": "trident_emblem",
    "triumph": "face_with_steam_from_nose", "truck": "delivery_truck", "tv": "television",
    "unamused": "unamused_face", "underage": "no_one_under_eighteen", "unlock": "unlocked",
    "v": "victory_hand", "vhs": "videocassette", "wave": "waving_hand", "wc": "water_closet",
    "weary": "weary_face", "wheelchair": "wheelchair_symbol", "white_check_mark": "check_mark_button",
    "wink": "winking_face", "worried": "worried_face", "x": "cross_mark", "yum": "face_savoring_food",
    "zap": "high_voltage",
    "zero": "keycap_0", "one": "keycap_1", "two": "keycap_2", "three": "keycap_3",
    "four": "keycap_4", "five": "keycap_5", "six": "keycap_6", "seven": "keycap_7",
    "eight": "keycap_8", "nine": "keycap_9", "ten": "keycap_10",
    # Country names of earlier releases.
    "flag_for_czech_republic": "flag_for_czechia", "flag_for_hong_kong": "flag_for_hong_kong_sar_china",
    "flag_for_macau": "flag_for_macao_sar_china", "macau_sar_china": "macao_sar_china",
    "flag_for_macedonia": "flag_for_north_macedonia", "macedonia": "north_macedonia",
    "flag_for_myanmar": "flag_for_myanmar_(burma)", "flag_for_swaziland": "flag_for_eswatini",
    "swaziland": "eswatini", "flag_for_turkey": "flag_for_türkiye",
})

if __name__ == "__main__":
    main(sys.argv)
