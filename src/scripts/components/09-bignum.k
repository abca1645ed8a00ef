KESTO [
	Title: "Big Numbers"
	Date: 18-Dec-2026
	Name: bignum
	Version: 1.0.5.3.1
]
