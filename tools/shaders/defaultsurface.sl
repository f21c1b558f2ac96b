/* defaultsurface: for objects without a Surface, as the RenderMan Interface Specification
 * defines it: the square of the facing ratio, so surfaces turned away darken faster. */
surface defaultsurface(float Kd = .8, Ka = .2)
{
    float d = normalize(N) . normalize(I);
    Oi = Os;
    Ci = Os * Cs * (Ka + Kd * d * d);
}
