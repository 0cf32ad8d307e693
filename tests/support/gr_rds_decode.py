#!/usr/bin/python3
"""Decodes the RDS groups in a raw MPX recording with GNU Radio and gr-rds, an
RDS receiver written apart from ours, and prints them as "PPPP BBBB CCCC DDDD"
lines in the order received.

    gr_rds_decode.py FILE [--rate HZ]

FILE holds signed 16-bit little-endian mono samples, full scale being 100 %
modulation (75 kHz deviation), as an FM demodulator such as GNU Radio's
wfm_rcv hands them on. From there the chain is gr-rds's own receiver's
(examples/rds_rx): the 57 kHz subcarrier to baseband, resampled to 19 kHz, a
root raised cosine filter down to four samples a biphase symbol, GNU Radio's
BPSK demodulator, one symbol of each bit's two, differential decoding, and
gr-rds's decoder, which finds the blocks and checks them. It hands on only
groups whose four blocks arrived intact.

Runs on Debian's /usr/bin/python3, where python3-gnuradio and gr-rds live.
"""

import argparse
import sys

import pmt
import rds
from gnuradio import blocks, digital, filter, gr
from gnuradio.filter import firdes, pfb

SUBCARRIER = 57e3
BASEBAND_RATE = 19e3
SYMBOL_RATE = 2375.0


class Receiver(gr.top_block):
    def __init__(self, path, rate):
        gr.top_block.__init__(self, "gr-rds decode", catch_exceptions=False)
        source = blocks.file_source(gr.sizeof_short, path, False)
        to_float = blocks.short_to_float(1, 32768)
        # The example's taps and gain; the demodulator's AGC follows.
        subcarrier = filter.freq_xlating_fir_filter_fcc(
            1, firdes.low_pass(2500.0, rate, 2.6e3, 2e3), SUBCARRIER, rate)
        resampler = pfb.arb_resampler_ccf(BASEBAND_RATE / rate, taps=None, flt_size=32)
        matched = filter.fir_filter_ccf(
            2, firdes.root_raised_cosine(1, BASEBAND_RATE, SYMBOL_RATE, 1, 100))
        demodulator = digital.psk.psk_demod(
            constellation_points=2, differential=False, samples_per_symbol=4,
            excess_bw=0.35, phase_bw=6.28 / 100.0, timing_bw=6.28 / 100.0,
            mod_code="gray", verbose=False, log=False)
        # Either half of a biphase bit will do: the second is the first inverted,
        # and so is everything after a 180 degree slip of the carrier loop, which
        # differential decoding undoes.
        one_of_two = blocks.keep_one_in_n(gr.sizeof_char, 2)
        differential = digital.diff_decoder_bb(2)
        decoder = rds.decoder(False, False)
        self.groups = blocks.message_debug()
        self.connect(source, to_float, subcarrier, resampler, matched, demodulator,
                     one_of_two, differential, decoder)
        self.msg_connect((decoder, "out"), (self.groups, "store"))


def hex_line(message):
    # A PDU: no metadata, and 12 bytes, the four blocks high byte first, then the
    # offset letters.
    data = bytes(pmt.u8vector_elements(pmt.cdr(message)))
    return " ".join("%02X%02X" % (data[2 * block], data[2 * block + 1]) for block in range(4))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--rate", type=float, default=171000.0)
    arguments = parser.parse_args()
    receiver = Receiver(arguments.file, arguments.rate)
    receiver.run()
    out = sys.stdout
    for index in range(receiver.groups.num_messages()):
        out.write(hex_line(receiver.groups.get_message(index)) + "\n")
    out.flush()


if __name__ == "__main__":
    main()
